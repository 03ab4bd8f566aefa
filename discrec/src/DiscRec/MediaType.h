// DiscRec::MediaType: the physical type of the medium in a recorder, from the MMC profile the
// drive reports for it.
#pragma once

#include <cstdint>
#include <ostream>

namespace DiscRec {

enum MediaType : int32_t {
    Unsupported = 0,
    CDR = 1,
    CDRW = 2,
    DVDRAM = 3,
    DVDPlusR = 4,
    DVDPlusRW = 5,
    DVDPlusRDualLayer = 6,
    DVDDashR = 7,
    DVDDashRW = 8,
    DVDDashRDualLayer = 9,
    DVDPlusRWDualLayer = 10,
    HDDVDR = 11,
    HDDVDRAM = 12,
    BDR = 13,
    BDRE = 14,
};

/// The type of the medium a current MMC profile stands for; read-only media, an empty drive
/// (profile 0) and a file standing in for a drive are Unsupported.
MediaType mediaTypeOfProfile(int32_t profile);
/// "Unsupported" ... "BDRE"; "<Unknown>" for any other value.
const char* mediaTypeName(MediaType type);
std::ostream& operator<<(std::ostream& out, MediaType type);

} // namespace DiscRec
