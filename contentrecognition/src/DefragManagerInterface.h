// ContentRecognition::DefragManagerInterface: what the content scan needs of the reassembly of
// fragmented files. The reassembly library implements it and registers a factory, so that the
// content scan reaches it without depending on that library.
#pragma once

#include "contentrecognition/src/ReassemblyOptions.h"
#include "contentrecognition/src/RecognizedFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Utils {
class DataView;
class ExtentSet;
}

namespace ContentRecognition {

class DefragManagerInterface {
public:
    /// Creates the manager of one scan over the source view (not owned; it outlives the manager).
    using Factory = std::function<std::shared_ptr<DefragManagerInterface>(Utils::DataView& source)>;

    virtual ~DefragManagerInterface();

    /// The absolute extents of a file the content scan recognized: foreign data to every file
    /// being reassembled.
    virtual void addAllocatedLayout(const Utils::ExtentSet& extents) = 0;
    /// Looks for file headers up to the absolute offset and works on what waits.
    virtual void scanUntil(uint64_t endPosition) = 0;
    /// Whether scanUntil(endPosition) would now wait for files that other threads are still
    /// assembling (or assemble them itself), so that the scan may go on and hand off later.
    virtual bool wouldWait(uint64_t /*endPosition*/) const { return false; }
    /// The scan has reached the absolute offset but not handed off yet: other threads may take
    /// up the headers ahead of it meanwhile.
    virtual void prepareAhead(uint64_t /*position*/) { }
    /// Whether a file being reassembled or delivered starts at the absolute offset (a header
    /// scanUntil has passed whose analyzer did not fail).
    virtual bool hasHeaderAt(uint64_t position) const = 0;
    virtual size_t assembledFileCount() const = 0;
    /// The oldest assembled file, removed from the queue; an empty record when there is none.
    virtual RecognizedFile popAssembledFile() = 0;
    /// Delivers every file still waiting, after the scan's last block.
    virtual void finalize() = 0;
    /// Set once, before the first scanUntil, with the end of the scanned range; a manager that
    /// has no use for them ignores them.
    virtual void setOptions(const ReassemblyOptions&, uint64_t /*scanEnd*/) { }

    /// Installs the factory (an empty one removes it). Set before scans start, not during one.
    static void setFactory(Factory factory);
    static bool hasFactory();
    /// A new manager from the installed factory; null without one.
    static std::shared_ptr<DefragManagerInterface> create(Utils::DataView& source);
};

} // namespace ContentRecognition
