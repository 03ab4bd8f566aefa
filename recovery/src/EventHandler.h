// KN::EventHandler: how the engine reports to its host. progress, fileRecoverable and the two
// completion calls run on the thread that called scan; addErrorBlocks and currentSector run
// on whichever thread's read made the cache fetch the blocks (the scan thread or the writer
// thread), so the host makes them safe beside the others. A false answer from progress,
// addErrorBlocks, currentSector or fileRecoverable cancels the scan; the answers of the two
// completion calls are ignored.
#pragma once

#include <cstdint>

namespace KN {

class FileWriter;
class RecoverableFile;

class EventHandler {
public:
    virtual ~EventHandler() = default;
    /// Position and end of the current scan phase, the read rate since the last report and
    /// since the scan began (bytes per second). At most every 500 ms.
    virtual bool progress(uint64_t position, uint64_t end, uint64_t bytesPerSecondNow,
        uint64_t bytesPerSecondOverall)
        = 0;
    /// Blocks [first, first + count) of the scanned reader could not be read.
    virtual bool addErrorBlocks(uint64_t first, uint32_t count) = 0;
    /// Blocks [first, first + count) were just read into the cache.
    virtual bool currentSector(uint64_t first, uint32_t count) = 0;
    /// A file was found (the engine keeps it). The host stores the sink for its bytes in
    /// *writer, or null to skip it; a sink handed over belongs to the host again once one of
    /// the completion calls below returns it.
    virtual bool fileRecoverable(RecoverableFile* file, FileWriter** writer) = 0;
    /// Every byte was written and finish was called; the host disposes of the writer.
    virtual bool fileRecoveryCompleted(RecoverableFile* file, FileWriter* writer) = 0;
    /// The copy failed or was cancelled and abort was called; the host disposes of the writer.
    virtual bool fileRecoveryCanceled(RecoverableFile* file, FileWriter* writer) = 0;
    /// A file whose data is not copied: another entry that names the same data (the same
    /// getOffset()) was offered before it, and the copies of shared data reached the volume's
    /// size. Told so that every file found is accounted for; the file goes when this returns.
    virtual void fileSkipped(RecoverableFile* /*file*/) { }
    /// A file-system scan tells each file it will offer, in the order of the offers, before
    /// it offers the first: copies finish in any order, and a host can keep a name for a file
    /// that comes later. The file goes when this returns; its offer follows unless the scan
    /// ends first.
    virtual void fileListed(const RecoverableFile* /*file*/) { }
};

} // namespace KN
