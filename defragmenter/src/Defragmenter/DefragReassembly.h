// ContentRecognition::DefragReassembly: the reassembly this library offers to the content scan.
// A program or test installs it once; a scan with reassembly switched on then creates its
// manager through the factory of DefragManagerInterface.
#pragma once

#include <memory>

namespace Utils {
class DataView;
}

namespace ContentRecognition {

class DefragManager;

class DefragReassembly {
public:
    /// A manager over the source view with every format: QuickTime/MP4 at 128 GiB, then JPEG
    /// at 1 GiB (a header position both claim goes to JPEG).
    static std::shared_ptr<DefragManager> createManager(Utils::DataView& source);
    /// Installs createManager as the content scan's factory.
    static void registerReassembly();
    /// Removes the factory: scans with reassembly on then do without it.
    static void unregisterReassembly();
};

} // namespace ContentRecognition
