// FileSystems::Analyzer: a block recogniser of the layout analysis. It looks at one 512-byte
// block, may read further blocks of the view, and answers what it found there.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Utils {
class DataView;
}

namespace FileSystems {

class Analyzer {
public:
    virtual ~Analyzer();

    /// The structure of the recogniser's kind that begins at block `block` (whose bytes are
    /// `data`), or none. The view is the one the block came from; reading it may invalidate
    /// `data`, so a recogniser copies what it still needs first.
    virtual std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
        = 0;
};

} // namespace FileSystems
