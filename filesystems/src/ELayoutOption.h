// FileSystems::ELayoutOption: the indexes of the layout analysis' options, and their defaults.
// An option is a switch that is off at 0 and on at any other value, or a count.
#pragma once

#include <array>
#include <cstdint>

namespace FileSystems {

enum ELayoutOption : int32_t {
    loMode = 0, // 0 and 1: leading blocks and the blocks found structures point to; 2: every block
    loMBR = 1,
    loEBR = 2, // kept with the leading blocks; changes nothing
    loFAT12BootSector = 3,
    loFAT16BootSector = 4,
    loFAT32BootSector = 5,
    loExFATBootSector = 6,
    loFAT12Table = 7, // the table and directory switches act in mode 2 only
    loFAT16Table = 8,
    loFAT32Table = 9,
    loExFATTable = 10,
    loFATDirectory = 11,
    loLeadingBlocks = 12, // modes 0 and 1: blocks examined from block 0
    loFollowingBlocks = 13, // modes 0 and 1: blocks examined after each found file system; 0 = none
    loCount = 14,
};

using LayoutOptions = std::array<uint64_t, loCount>;

/// The values the constructor and reset set.
constexpr LayoutOptions DefaultLayoutOptions { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 512, 512 };

} // namespace FileSystems
