// FileInf::ETiffSignature: how a TIFF structure's header began.
#pragma once

#include <cstdint>

namespace FileInf {

enum ETiffSignature : int32_t {
    tsNone = 0,
    /// Not from a header: the root of an Olympus maker note.
    tsOlympusMakerNote = 1,
    tsTiffLSB = 2, // "II*\0"
    tsTiffMSB = 3, // "MM\0*"
    tsOlympusLSB = 4, // "IIRO" or "IIRS"
    tsOlympusMSB = 5, // "MMOR"
    tsPanasonicLSB = 6, // "IIU\0"
};

} // namespace FileInf
