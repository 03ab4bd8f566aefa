// KN::FileSystemLister: the file-system analysis behind the engine's file-system scan. It
// finds the file systems of the scan view, walks their directory trees and hands back every
// file that has data, and each entry it knows to be lost and why, in the order the walk met them; the engine orders them by device offset
// and copies them. The engine's default lister is FileSystemsLister, over the file-system
// subsystem's layout and volume analyzers.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/FileSystemFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {
class DataView;
}

namespace KN {

class FileSystemLister {
public:
    /// What the lister needs of the engine while it runs.
    class Host {
    public:
        virtual ~Host() = default;
        /// While the scan is paused: sleeps 100 ms, collects finished writes and answers true
        /// (the analyzer takes no step this round).
        virtual bool pauseStep() = 0;
        /// The result an analysis step ends with: resCancelled after a cancel, the device's
        /// error after a device error (that wins), else the step's own result.
        virtual ErrorCodes::EResult afterStep(ErrorCodes::EResult stepResult) = 0;
        /// Progress of the analysis phases, in the engine's units (0 to 200000).
        virtual void setProgress(uint64_t position, uint64_t end) = 0;
        /// Directory blocks of 512 bytes of a walked volume could not be read: their entries
        /// are lost.
        virtual void directoryBlocksLost(uint64_t blocks) { (void)blocks; }
        /// Directories that entries name, in a walked volume, whose chains break off: entries
        /// past the break may be lost.
        virtual void directoryChainsBroken(uint64_t directories) { (void)directories; }
        /// What the user must know of how a walked volume was read (which boot sector), in
        /// words: one sentence without its end mark.
        virtual void volumeNote(const std::string& note) { (void)note; }
        /// Where the source's bytes end, in bytes of the view: an image cut inside a block pads
        /// that block, and its padding is no part of any entry.
        virtual uint64_t sourceEnd() const { return UINT64_MAX; }
    };

    virtual ~FileSystemLister() = default;

    /// Layout analysis mode and volume analysis mode are validated by the engine (0 to 2).
    /// resOK with no files when no file system is found.
    virtual ErrorCodes::EResult listFiles(Host& host, Utils::DataView& view, uint32_t layoutMode,
        uint32_t volumeMode, bool undeleteOnly, std::vector<FileSystemFile>& files)
        = 0;

    /// The quick probe of analyzeDeviceLayout: file systems with a score of at least 0.999, and
    /// the others.
    virtual ErrorCodes::EResult probeLayout(Utils::DataView& view, uint32_t& confident, uint32_t& other) = 0;

    /// The end, in bytes of the view, of the farthest volume whose boot record the view's first
    /// blocks hold, as the record gives it (an image cut short ends before it); 0 for none.
    virtual uint64_t volumesEnd(Utils::DataView& view)
    {
        (void)view;
        return 0;
    }
};

} // namespace KN
