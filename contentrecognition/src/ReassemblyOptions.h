// ContentRecognition::ReassemblyOptions: how the reassembly of fragmented files may work beside a
// content scan. The defaults do everything on the scan's thread and search gaps as far as a
// file may reach.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Utils {
class DataView;
}

namespace ContentRecognition {

struct ReassemblyOptions {
    using ViewFactory = std::function<std::unique_ptr<Utils::DataView>()>;
    static constexpr uint64_t NoBound = ~uint64_t(0);

    /// Threads that assemble files whose headers lie ahead of the scan; 0: none, every file
    /// is assembled on the scan's thread. What is delivered, and in which order, is the same
    /// either way.
    uint32_t FThreads = 0;
    /// A new view of the scan's source, for one of those threads to read while the scan reads
    /// its own (views of one read cache, so that both find what the other read). Called on
    /// the scan's thread; without it no thread is started.
    ViewFactory FNewView;
    /// How far past the scanned range those threads take up headers.
    uint64_t FAssemblyAhead = 16 * 1048576;
    /// How far the scan may go on past a hand-off whose files those threads are still
    /// assembling. The hand-off, and what the scan finds meanwhile, follow once they are done,
    /// in the order they would have come; the reassembly then reads that far behind the scan.
    uint64_t FHandOffLag = 8 * 1048576;
    /// How far past the place where a file's data breaks off its gap searches read: the largest
    /// JPEG gap tried, the blocks of a gap window whose entropy is measured. Set to what the
    /// read cache holds ahead of the scan, so that a file whose gap cannot be found does not
    /// read through the source for every try.
    uint64_t FGapSearchReach = NoBound;
};

} // namespace ContentRecognition
