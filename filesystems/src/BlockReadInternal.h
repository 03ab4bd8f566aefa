// Reading whole 512-byte blocks of a view by block number, for the recognisers.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace FileSystems {

constexpr uint32_t BlockBytes = 512;
using BlockBuffer = std::array<uint8_t, BlockBytes>;

/// The bytes of `count` blocks from `block`, valid until the view is read again; null when
/// they cannot be had or the position is beyond what 64 bits address.
inline const uint8_t* readBlocks(Utils::DataView& view, uint64_t block, uint32_t count = 1, uint32_t extra = 0)
{
    if (block > (UINT64_MAX - extra) / BlockBytes - count)
        return nullptr;
    return view.data(block * BlockBytes, count * BlockBytes + extra);
}

/// A copy of one block, or nothing when it cannot be read.
inline std::optional<BlockBuffer> copyBlock(Utils::DataView& view, uint64_t block)
{
    const uint8_t* bytes = readBlocks(view, block);
    if (!bytes)
        return std::nullopt;
    BlockBuffer copy;
    std::memcpy(copy.data(), bytes, BlockBytes);
    return copy;
}

} // namespace FileSystems
