// DiscRec::EMediaLoadState: the state of the medium in a recorder, with the names the recorder
// list shows.
#pragma once

#include <cstdint>
#include <ostream>

namespace DiscRec {

enum EMediaLoadState : int32_t {
    NoMedia = 0,
    BecomingReady = 1,
    InvalidMedia = 2,
    DamagedMedia = 3,
    UpsideDown = 4,
    IncompatibleMedia = 5,
    WriteProtected = 6,
    SpeedMismatch = 7,
    Busy = 8,
    Locked = 9,
    LoadedNotBlank = 10,
    LoadedBlank = 11,
    Unknown = 12,
};

/// "NoMedia" ... "Unknown"; "<Unknown>" for any other value.
const char* loadStateName(EMediaLoadState state);
std::ostream& operator<<(std::ostream& out, EMediaLoadState state);

} // namespace DiscRec
