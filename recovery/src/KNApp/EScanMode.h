// KNApp::EScanMode: how the next scan reads its device (content or file systems).
#pragma once

#include <cstdint>

namespace KNApp {

enum EScanMode : int32_t {
    smNone = -1,
    smContentNonOverlapping = 0,
    smContentOverlapping = 1,
    smFileSystemUndelete = 2,
    smFileSystemNormal = 3,
    smFileSystemExtended = 4,
};

} // namespace KNApp
