// FileSystems::AnalyzerFATDirectory: recognises FAT directory content at a block and measures how
// far it reaches. Its only state is the sector parser it reuses.
#pragma once

#include "filesystems/src/Analyzer.h"
#include "filesystems/src/FATDirectorySectorParser.h"

namespace FileSystems {

class AnalyzerFATDirectory : public Analyzer {
public:
    /// A ComponentFATDirectory from the block on: the blocks up to and including the one that
    /// ends the directory (an invalid or empty block, or another directory's start; an
    /// unreadable block is not counted), then the empty blocks after an empty end up to the
    /// next multiple of 128 blocks. None when the block is no directory content or empty.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;

private:
    FATDirectorySectorParser FParser;
};

} // namespace FileSystems
