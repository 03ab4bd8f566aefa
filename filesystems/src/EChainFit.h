// FileSystems::EChainFit: how a chain's length compares with the size it should cover.
#pragma once

#include <cstdint>

namespace FileSystems {

enum EChainFit : int32_t {
    cfExact = 0,
    cfShort = 1,
    cfLong = 2,
};

} // namespace FileSystems
