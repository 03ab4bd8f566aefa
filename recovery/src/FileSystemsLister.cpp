/*
 * Turns a view of raw blocks into a list of file records in two phases: a layout analyzer finds
 * the file systems, then a volume analyzer takes that layout and builds their directory trees.
 * Both phases are stepped by run(), which lets the host pause, cancel and follow progress. Only
 * when both end well are the trees walked, volume by volume, and files filled. The layout probe
 * and the search for the farthest volume end use the first phase alone, without a host.
 */
#include "recovery/src/FileSystemsLister.h"

#include "filesystems/src/FileSystemInfo.h"
#include "filesystems/src/LayoutAnalyzer.h"
#include "filesystems/src/Volume.h"
#include "filesystems/src/VolumeAnalyzer.h"
#include "filesystems/src/VolumeObject.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace KN {

namespace {

    // The layout analysis reports 0 to 100000 and the volume analysis 100000 to 200000, both
    // against an end of 300000, so the analysis stops at two thirds of the bar.
    constexpr uint64_t PhaseUnits = 100000;
    constexpr uint64_t ProgressEnd = 3 * PhaseUnits;
    // Directory trees come from damaged media: a parent chain longer than this is cut. Real
    // trees go this deep (the walk that builds them is iterative, so depth costs no stack).
    constexpr int MaxPathDepth = 255;

    // These are the layout analyzer's own option numbers, handed to setOption as they stand, so
    // they cannot be renumbered here alone.
    enum : uint32_t {
        LayoutMode = 0,
        LayoutMBR = 1,
        LayoutEBR = 2,
        LayoutFAT12BootSector = 3,
        LayoutFAT16BootSector = 4,
        LayoutFAT32BootSector = 5,
        LayoutFAT12Table = 7,
        LayoutFAT16Table = 8,
        LayoutFAT32Table = 9,
        LayoutFATDirectory = 11,
        LayoutLeadingBlocks = 12,
        LayoutFollowingBlocks = 13,
    };

    void configureLayout(FileSystems::LayoutAnalyzer& layout, uint64_t mode, uint64_t blocks)
    {
        // The exFAT boot sector and table detectors keep their default, which is on.
        for (const uint32_t option : { LayoutMBR, LayoutEBR, LayoutFAT12BootSector, LayoutFAT16BootSector,
                 LayoutFAT32BootSector, LayoutFAT12Table, LayoutFAT16Table, LayoutFAT32Table, LayoutFATDirectory })
            (void)layout.setOption(option, 1);
        (void)layout.setOption(LayoutMode, mode);
        (void)layout.setOption(LayoutLeadingBlocks, blocks);
        (void)layout.setOption(LayoutFollowingBlocks, blocks);
    }

    /// Which boot sector a volume was read through, where the user must know it.
    std::string bootSectorNote(const FileSystems::FileSystemInfo& info, const char* kind)
    {
        const std::string volume = std::string("the ") + kind + " volume at sector " + std::to_string(info.FirstSector);
        const std::string backup = "its backup boot sector (sector " + std::to_string(info.BackupBootSector) + ")";
        const std::string differ = volume + ": its boot sector and " + backup + " describe different layouts; ";
        switch (info.BootSector) {
        case FileSystems::bscMainConfirmed:
            return differ + "its tables and folders confirm the boot sector's, which is read";
        case FileSystems::bscBackupConfirmed:
            return differ + "its tables and folders confirm the backup's, which is read in its place";
        case FileSystems::bscMainUnconfirmed:
            return differ + "nothing on the volume tells which is right: the boot sector's is read, and its files may not be their own";
        case FileSystems::bscBackupOnly:
            return volume + ": its boot sector is lost or cannot be true; " + backup + " is read";
        case FileSystems::bscMainContradicted:
            return "incomplete: " + volume + ": its tables do not lie where its boot sector puts them, and it has no backup "
                   "boot sector: its files are read where the boot sector puts them, as partial, and those whose "
                   "entries are not found there are lost";
        // An ordinary boot sector needs no note: the empty text returned below tells listFiles to
        // report nothing.
        case FileSystems::bscMain:
            break;
        }
        return {};
    }

    // Maps a phase's block position to progress units. With base 100000, block 50 of 200 gives
    // 100000 + 50 * 100000 / 200 = 125000. A position past the end is held at the end of the
    // phase, and a total of 0 gives the base instead of a division by zero.
    uint64_t phase(uint64_t base, uint64_t done, uint64_t total)
    {
        return base + (total == 0 ? 0 : std::min(done, total) * PhaseUnits / total);
    }

    /// Steps the analyzer until it is no longer running, honouring pause, cancel and device
    /// errors through the host.
    template <class Analyzer>
    ErrorCodes::EResult run(FileSystemLister::Host& host, Analyzer& analyzer, uint64_t base)
    {
        while (analyzer.getState() == FileSystems::lasRunning) {
            // A paused round takes no step and reports no progress; the wait is inside pauseStep,
            // so this loop does not spin.
            if (host.pauseStep())
                continue;
            // The host has the last word on a step: a cancel or device error ends the phase here
            // even if the step itself succeeded.
            const ErrorCodes::EResult result = host.afterStep(analyzer.step());
            if (result != ErrorCodes::resOK)
                return result;
            host.setProgress(phase(base, analyzer.getCurrentBlock(), analyzer.getEndBlock()), ProgressEnd);
        }
        return ErrorCodes::resOK;
    }

    // Builds the path from the inside out, starting at the parent, so the object's own name is not
    // part of it. For a file in B inside A the text grows from "B/" to "A/B/". Nameless parents
    // add nothing but still count towards the depth. Where the limit cuts a chain, the outermost
    // folders are lost and the nearest kept; it also ends a chain that loops.
    std::string originalPath(const FileSystems::VolumeObject& object)
    {
        std::string path;
        int depth = 0;
        for (const FileSystems::VolumeObject* parent = object.getParent(); parent && depth < MaxPathDepth;
             parent = parent->getParent(), ++depth) {
            const char* name = parent->getName();
            if (name && *name)
                path.insert(0, std::string(name) + "/");
        }
        return path;
    }

} // namespace

ErrorCodes::EResult FileSystemsLister::listFiles(Host& host, Utils::DataView& view, uint32_t layoutMode,
    uint32_t volumeMode, bool undeleteOnly, std::vector<FileSystemFile>& files)
{
    FileSystems::LayoutAnalyzer layout(&view);
    // The last argument is the number of blocks set for both the leading and the following blocks
    // option: 1, 4096 or 0 by mode.
    switch (layoutMode) {
    case 0:
        configureLayout(layout, 0, 1);
        break;
    case 1:
        configureLayout(layout, 1, 4096);
        break;
    case 2:
        configureLayout(layout, 2, 0);
        break;
    default:
        return ErrorCodes::resInvalidConfiguration;
    }
    ErrorCodes::EResult result = layout.start();
    if (result != ErrorCodes::resOK)
        return result;
    result = run(host, layout, 0);
    if (result == ErrorCodes::resOK)
        for (const auto& [block, kind] : layout.getRefusedBootSectors()) {
            // Only a volume that nothing else stands for (rebuilt from its tables) is lost.
            bool read = false;
            for (size_t i = 0; i < layout.getFileSystemInfoCount() && !read; ++i) {
                const FileSystems::FileSystemInfo& info = layout.getFileSystemInfo(i);
                // A file system stands for the refused sector if it covers it or starts right
                // after it. For a refused sector 63, one with FirstSector 64 and EndSector 1000
                // counts (64 <= 64, 63 < 1000); one starting at 65 does not, nor one whose
                // EndSector is 63, as the end is exclusive.
                read = info.FirstSector <= block + 1 && block < info.EndSector;
            }
            if (!read)
                host.volumeNote("incomplete: the " + std::string(FileSystems::fileSystemTypeName(kind))
                    + " boot sector at sector " + std::to_string(block)
                    + " lacks its signature or holds fields that cannot be true, and it has no backup: its volume's files are not listed "
                      "(--mode extended rebuilds the volume from its tables and folders)");
        }
    // Finding no file system is not an error: the result stays resOK and files is left as it came.
    // The notes above have been sent by then, so the host still hears of a refused boot sector.
    if (result != ErrorCodes::resOK || layout.getFileSystemInfoCount() == 0) {
        layout.reset();
        return result;
    }

    FileSystems::VolumeAnalyzer volumes(&view);
    // One row for each volume mode, one column for each analyzer option 0 to 2; mode 1, for
    // example, sets options 0 and 2 and clears option 1. The mode is checked before it is used as
    // an index.
    static const uint64_t options[3][3] { { 0, 0, 0 }, { 1, 0, 1 }, { 1, 1, 1 } };
    if (volumeMode > 2) {
        layout.reset();
        return ErrorCodes::resInvalidConfiguration;
    }
    for (uint32_t i = 0; i < 3; ++i)
        (void)volumes.setOption(i, options[volumeMode][i]);
    volumes.setSourceEnd(host.sourceEnd());
    result = volumes.setLayout(layout);
    if (result == ErrorCodes::resOK)
        result = volumes.start();
    if (result == ErrorCodes::resOK)
        result = run(host, volumes, PhaseUnits);

    // After a cancel or an error no file is listed, not even from volumes already analyzed.
    if (result == ErrorCodes::resOK) {
        for (uint32_t v = 0; v < volumes.getFileSystemCount(); ++v) {
            const FileSystems::Volume* volume = volumes.getVolume(v);
            if (!volume)
                continue;
            const FileSystems::FileSystemInfo& info = volumes.getFileSystemInfo(v);
            // The names are literals, so the view ends in a NUL that outlives every record.
            const char* fileSystemName = FileSystems::fileSystemTypeName(info.FileSystem).data();
            // Extents count from the file system's first sector, not from its data area.
            const uint64_t base = info.FirstSector * 512;
            if (const std::string note = bootSectorNote(info, fileSystemName); !note.empty())
                host.volumeNote(note);
            if (const uint64_t lost = volume->getLostDirectoryBlocks(); lost != 0)
                host.directoryBlocksLost(lost);
            if (const uint64_t broken = volume->getBrokenDirectoryChains(); broken != 0)
                host.directoryChainsBroken(broken);
            // The walk is breadth first: the root goes in before the volume's object list, and
            // children join at the back. This order decides which of several entries naming the
            // same data is met first and so keeps it.
            std::deque<const FileSystems::VolumeObject*> pending;
            if (volume->getRootDirectory())
                pending.push_back(volume->getRootDirectory());
            for (uint32_t d = 0; d < volume->getObjectCount(); ++d)
                pending.push_back(volume->getObject(d));
            // An object can be reached both from the root and from the object list, and damaged
            // directories can contain each other. Taking each object once prevents double listing
            // and lets the walk end.
            std::set<const FileSystems::VolumeObject*> seen;
            // Entries naming data another entry of the volume named first (cross-linked chains)
            // are offered again only up to the volume's size in all: a damaged table must not
            // make the save many times the volume. The others are listed as repeating it.
            const uint64_t volumeBytes = (info.EndSector - std::min(info.FirstSector, info.EndSector)) * 512;
            // Holds the start of the first extent of entries met so far; two entries count as
            // naming the same data when these starts are equal, whatever follows. Where EndSector
            // lies below FirstSector the volume size above is 0 instead of wrapping round, and no
            // repeat that holds bytes then fits.
            std::set<uint64_t> claimed;
            uint64_t repeated = 0;
            // Entries of one file moved, renamed or trashed: listed after the entry whose data is
            // saved, as repeating it, where that entry is listed at all.
            std::vector<FileSystemFile> moved;
            while (!pending.empty()) {
                const FileSystems::VolumeObject* object = pending.front();
                pending.pop_front();
                if (!object || !seen.insert(object).second)
                    continue;
                // An entry the walk could take nothing for, and knows why, is listed without data:
                // it is lost, and says so.
                const char* reason = object->getPartialReason();
                if (object->isDirectory()) {
                    // Children are queued before the directory itself is judged, so an
                    // undelete-only scan still reaches deleted files in folders that are not
                    // deleted.
                    for (uint32_t c = 0; c < object->getChildCount(); ++c)
                        pending.push_back(object->getChild(c));
                    if (!reason || (undeleteOnly && !object->isDeleted()))
                        continue;
                }
                // A directory that gets this far is listed only for its reason, so it is given an
                // empty set and counts as having no data. The set is static because extents is a
                // reference to it.
                static const Utils::ExtentSet none;
                const Utils::ExtentSet& extents = object->isDirectory() ? none : object->getDataExtents();
                const bool noData = extents.begin() == extents.end();
                // An empty file is listed like any other: it has no data to lose.
                const bool empty = !object->isDirectory() && object->getSize() == 0;
                // For a file of 4096 bytes without extents, a reason decides: with one it is
                // listed as lost, without one it is dropped. A file of size 0 passes either way.
                if ((noData && !reason && !empty) || (undeleteOnly && !object->isDeleted()))
                    continue;
                const FileSystems::VolumeObject* same = object->isDirectory() ? nullptr : object->getDuplicateOf();
                // In an undelete-only scan a duplicate of a live entry is not treated as repeating
                // it: the live entry is not listed, so nothing else would save the data.
                const bool sameFile = same && !noData && (!undeleteOnly || same->isDeleted());
                bool dataRepeated = sameFile;
                if (!noData && !claimed.insert(extents.begin()->begin()).second && !sameFile) {
                    const uint64_t bytes = std::min<uint64_t>(object->getSize(), extents.sum());
                    // With a volume of 1000000 bytes and 900000 already repeated, an entry of
                    // 200000 would make 1100000 and is marked as repeating, without being added to
                    // the sum. A later one of 50000 makes 950000 and is still copied.
                    dataRepeated = repeated + bytes > volumeBytes;
                    if (!dataRepeated)
                        repeated += bytes;
                }
                FileSystemFile file;
                // Listed all the same: every name found is accounted for.
                file.FDataRepeated = dataRepeated;
                file.FFileSystem = fileSystemName;
                // The name may be null, from which a std::string must not be built. Name and
                // reason are copied into the record, which outlives the analyzers reset below.
                file.FName = object->getName() ? object->getName() : "";
                file.FOriginalPath = originalPath(*object);
                file.FSize = object->getSize();
                file.FDeleted = object->isDeleted();
                file.FBase = base;
                // Shared ownership keeps the ranges alive after the volume analyzer is reset; a
                // directory gets null, which hasData() reads as no data.
                file.FRanges = object->isDirectory() ? nullptr : object->shareDataExtents();
                file.FUnverified = volume->isDataUnverified();
                if (reason)
                    file.FPartialReason = reason;
                (sameFile ? moved : files).push_back(std::move(file));
            }
            // Appended once for each volume, so its moved entries follow its other files but come
            // before those of the next volume.
            std::move(moved.begin(), moved.end(), std::back_inserter(files));
        }
    }
    volumes.reset();
    layout.reset();
    return result;
}

// Adds to the two counters without clearing them, so the caller sets their starting values. They
// stay untouched when the analysis fails or stops in a state other than finished.
ErrorCodes::EResult FileSystemsLister::probeLayout(Utils::DataView& view, uint32_t& confident, uint32_t& other)
{
    FileSystems::LayoutAnalyzer layout(&view);
    configureLayout(layout, 0, 1);
    ErrorCodes::EResult result = layout.start();
    while (result == ErrorCodes::resOK && layout.getState() == FileSystems::lasRunning)
        result = layout.step();
    if (result == ErrorCodes::resOK && layout.getState() == FileSystems::lasFinished) {
        for (uint32_t i = 0; i < layout.getFileSystemInfoCount(); ++i) {
            if (FileSystems::isFromBootSector(layout.getFileSystemInfo(i)))
                ++confident;
            else
                ++other;
        }
    }
    layout.reset();
    return result;
}

// Runs the same quick layout analysis as probeLayout and keeps the largest end among file systems
// read from a boot sector; those rebuilt otherwise are passed over. End sectors 2048 and 8192 give
// 8192 * 512 = 4194304. A failed analysis also answers 0, so the caller cannot tell it from
// finding no volume.
uint64_t FileSystemsLister::volumesEnd(Utils::DataView& view)
{
    FileSystems::LayoutAnalyzer layout(&view);
    configureLayout(layout, 0, 1);
    ErrorCodes::EResult result = layout.start();
    while (result == ErrorCodes::resOK && layout.getState() == FileSystems::lasRunning)
        result = layout.step();
    uint64_t end = 0;
    if (result == ErrorCodes::resOK && layout.getState() == FileSystems::lasFinished)
        for (uint32_t i = 0; i < layout.getFileSystemInfoCount(); ++i)
            if (const FileSystems::FileSystemInfo& info = layout.getFileSystemInfo(i); FileSystems::isFromBootSector(info))
                end = std::max(end, info.EndSector * 512);
    layout.reset();
    return end;
}

} // namespace KN
