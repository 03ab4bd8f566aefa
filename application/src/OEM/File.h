// OEM::File: holds the root group of an OEM tree and reads or writes the whole OEM file:
// "QXOEMB0", the root's group record, "QXOEME0".
#pragma once

#include "application/src/OEM/Group.h"

#include <memory>

namespace Utils {
class SequentialInStream;
class SequentialOutStream;
}

namespace OEM {

class File {
public:
    /// An empty root.
    File();

    Group& root() { return *FRoot; }
    const Group& root() const { return *FRoot; }

    /// Replaces the tree by the file's. On failure the holder keeps an empty root (the
    /// previous tree is gone either way); bad data throws nothing. Bytes after the end
    /// marker are not read.
    bool read(Utils::SequentialInStream& stream);
    /// False, before anything is written, when the tree does not fit the format; false when a
    /// write falls short.
    bool write(Utils::SequentialOutStream& stream) const;

private:
    std::unique_ptr<Group> FRoot;
};

} // namespace OEM
