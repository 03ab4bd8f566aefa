// The names of the recorder classes' enumerations, for log lines and the recorder list.
#include "discrec/src/DiscRec/EMediaLoadState.h"
#include "discrec/src/DiscRec/ERecordingState.h"
#include "discrec/src/DiscRec/MediaType.h"
#include "discrec/src/DiscRec/RecordingState.h"

namespace DiscRec {

const char* loadStateName(EMediaLoadState state)
{
    // The value is the index, so the order must follow the enum: LoadedBlank is 11 and picks the
    // twelfth entry. A new state needs its name at the same place.
    static const char* const Names[] = { "NoMedia", "BecomingReady", "InvalidMedia", "DamagedMedia",
        "UpsideDown", "IncompatibleMedia", "WriteProtected", "SpeedMismatch", "Busy", "Locked",
        "LoadedNotBlank", "LoadedBlank", "Unknown" };
    // The enum has a fixed underlying type and can hold other numbers, so both ends are checked
    // before indexing. The upper bound names the last enumerator and must move with it.
    return state >= 0 && state <= Unknown ? Names[state] : "<Unknown>";
}

std::ostream& operator<<(std::ostream& out, EMediaLoadState state) { return out << loadStateName(state); }

MediaType mediaTypeOfProfile(int32_t profile)
{
    switch (profile) {
    case 0x09:
        return CDR;
    case 0x0A:
        return CDRW;
    case 0x11:
        return DVDDashR;
    case 0x12:
        return DVDRAM;
    // Two profiles share one type here, so the type alone no longer tells which of them the drive
    // reported.
    case 0x13:
    case 0x14:
        return DVDDashRW;
    case 0x15:
    case 0x16:
        return DVDDashRDualLayer;
    case 0x1A:
        return DVDPlusRW;
    case 0x1B:
        return DVDPlusR;
    case 0x2A:
        return DVDPlusRWDualLayer;
    case 0x2B:
        return DVDPlusRDualLayer;
    case 0x41:
    case 0x42:
        return BDR;
    case 0x43:
        return BDRE;
    case 0x51:
        return HDDVDR;
    case 0x52:
        return HDDVDRAM;
    // Catches profile 0 as well as each number not listed above.
    default:
        return Unsupported;
    }
}

const char* mediaTypeName(MediaType type)
{
    // Ordered like MediaType, with BDRE last as the upper bound of the check below.
    static const char* const Names[]
        = { "Unsupported", "CDR", "CDRW", "DVDRAM", "DVDPlusR", "DVDPlusRW", "DVDPlusRDualLayer", "DVDDashR",
              "DVDDashRW", "DVDDashRDualLayer", "DVDPlusRWDualLayer", "HDDVDR", "HDDVDRAM", "BDR", "BDRE" };
    return type >= 0 && type <= BDRE ? Names[type] : "<Unknown>";
}

std::ostream& operator<<(std::ostream& out, MediaType type) { return out << mediaTypeName(type); }

const char* recordingStateName(ERecordingState state)
{
    // Indexed by ERecordingState, so Writing, which is 4, gives the fifth name.
    static const char* const Names[]
        = { "Validating", "Formatting", "Initializing", "Calibrating", "Writing", "Finalizing", "Completed" };
    return state >= 0 && state <= Completed ? Names[state] : "<Unknown>";
}

std::ostream& operator<<(std::ostream& out, const RecordingState& report)
{
    // Writes the plain fraction, not a percentage: half way through writing gives "State Writing
    // Progress 0.5".
    return out << "State " << recordingStateName(report.state) << " Progress " << report.progress;
}

} // namespace DiscRec
