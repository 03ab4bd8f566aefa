// FileSystems::VolumeAnalyzerImpl.
#include "filesystems/src/VolumeAnalyzerImpl.h"

#include "filesystems/src/FSScannerExFAT.h"
#include "filesystems/src/FSScannerFAT.h"

#include <stdexcept>

using namespace FileSystems;

// Gives a file system record its own window of the device, a scanner and a volume, and serves all
// scanners in one ascending walk. Records are taken only while idle; start() builds the scanners
// and queues them at their first sectors, and step() serves those due and queues them again at the
// block they want next. When the queue runs out or passes the device's end, the scanners finish.
// FPending holds indices into FEntries, so entries must keep their places until reset() clears
// both.
VolumeAnalyzerImpl::VolumeAnalyzerImpl(Utils::DataView* view)
    : Utils::DataViewDelegate(view)
{
    reset();
}

VolumeAnalyzerImpl::~VolumeAnalyzerImpl() { reset(); }

ErrorCodes::EResult VolumeAnalyzerImpl::addFileSystem(const FileSystemInfo& info)
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    FEntries.push_back(Entry { info, nullptr, nullptr, nullptr });
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VolumeAnalyzerImpl::removeFileSystem(size_t index)
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    if (index >= FEntries.size())
        return ErrorCodes::resOutOfBounds;
    FEntries.erase(FEntries.begin() + ptrdiff_t(index));
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VolumeAnalyzerImpl::setFileSystems(const std::vector<FileSystemInfo>& infos)
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    if (!FEntries.empty())
        return ErrorCodes::resNotEmpty;
    for (const FileSystemInfo& info : infos)
        std::ignore = addFileSystem(info);
    return ErrorCodes::resOK;
}

void VolumeAnalyzerImpl::createScanner(Entry& entry)
{
    const uint64_t begin = entry.info.FirstSector * 512;
    // The window is cut at the device's end but never ends before it begins: on a device of 200
    // blocks, sectors 100 to 300 give bytes 51200 to 102400, and a record starting at sector 250
    // gets an empty window.
    const uint64_t end = std::max(begin, std::min(size(), entry.info.EndSector * 512));
    auto view = std::make_unique<Utils::SubsetDataView>(this, begin, end);
    std::unique_ptr<FSScanner> scanner;
    switch (entry.info.FileSystem) {
    case fsFAT12:
    case fsFAT16:
    case fsFAT32:
        scanner = std::make_unique<FSScannerFAT>(FOptions, view.get(), entry.info);
        break;
    case fsExFAT: {
        // The layout analysis places FAT directory sectors only: an exFAT record's ranges are
        // empty, or hold another file system's sectors, and would hide every folder. Its
        // scanner looks where it looks without them.
        VolumeOptions options = FOptions;
        options[voUseDirectoryRanges] = 0;
        scanner = std::make_unique<FSScannerExFAT>(options, view.get(), entry.info);
        break;
    }
    default:
        return;
    }
    // The source's end is counted from the view's first byte, the scanner's from its window's, so
    // `begin` comes off; a source that ends before the window leaves 0.
    scanner->setSourceEnd(FSourceEnd > begin ? FSourceEnd - begin : 0);
    // On failure nothing is stored: the entry keeps its null members, and start() does not queue
    // it.
    if (scanner->prepare() != ErrorCodes::resOK)
        return;
    entry.volume = std::make_unique<VolumeImpl>(entry.info);
    scanner->setVolume(entry.volume.get());
    // The scanner was given a plain pointer to the view; moving the unique_ptr leaves the view
    // itself in place.
    entry.view = std::move(view);
    entry.scanner = std::move(scanner);
}

ErrorCodes::EResult VolumeAnalyzerImpl::start()
{
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    if (FEntries.empty())
        return ErrorCodes::resInvalidConfiguration;
    for (uint32_t i = 0; i < FEntries.size(); ++i) {
        createScanner(FEntries[i]);
        if (FEntries[i].scanner)
            FPending.emplace(FEntries[i].info.FirstSector, i);
    }
    FCurrentBlock = 0;
    FEndBlock = size() / 512;
    FState = lasRunning;
    hint(FEndBlock * 512);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VolumeAnalyzerImpl::step()
{
    if (FState != lasRunning)
        return ErrorCodes::resInactive;
    while (!FPending.empty() && FPending.begin()->first <= FCurrentBlock) {
        const auto [block, index] = *FPending.begin();
        FPending.erase(FPending.begin());
        Entry& entry = FEntries[index];
        std::ignore = entry.scanner->nextBlock(block - entry.info.FirstSector);
        // Scanners count blocks from their own first sector, the queue from the device's. With
        // first sector 2048 and block 2050 just served, a wish for block 2 gives 2050, which is
        // not ahead, so 2051 is queued; a wish for 10 gives 2058.
        const uint64_t wanted = entry.info.FirstSector + entry.scanner->nextBlockWanted();
        // A scanner asking for a block it has had gets the one after it: the walk only advances.
        const uint64_t next = wanted > block ? wanted : block + 1;
        if (next < entry.info.EndSector && next < FEndBlock)
            FPending.emplace(next, index);
    }
    // Jumps over blocks that no scanner asked for. With an empty queue, as when start() could make
    // no scanner, the walk goes straight to its end and this same step finishes it.
    FCurrentBlock = FPending.empty() ? FEndBlock : std::max(FCurrentBlock + 1, FPending.begin()->first);
    if (FCurrentBlock >= FEndBlock) {
        for (Entry& entry : FEntries)
            if (entry.scanner)
                std::ignore = entry.scanner->finish();
        FState = lasFinished;
    }
    return ErrorCodes::resOK;
}

void VolumeAnalyzerImpl::reset()
{
    FState = lasIdle;
    for (Entry& entry : FEntries) {
        // The scanner goes first, as it was given pointers to the view and the volume.
        entry.scanner.reset();
        entry.view.reset();
        entry.volume.reset();
    }
    FEntries.clear();
    FPending.clear();
    FCurrentBlock = FEndBlock = 0;
    // Options and the source's end fall back too, so both have to be set again after a reset and
    // before start().
    FOptions = DefaultVolumeOptions;
    FSourceEnd = UINT64_MAX;
}

ErrorCodes::EResult VolumeAnalyzerImpl::setOption(uint32_t index, uint64_t value)
{
    // An index past the options is ignored and still answers resOK; getOption() reads it as 0.
    if (index < FOptions.size())
        FOptions[index] = value;
    return ErrorCodes::resOK;
}

uint64_t VolumeAnalyzerImpl::getOption(uint32_t index) const { return index < FOptions.size() ? FOptions[index] : 0; }

const FileSystemInfo& VolumeAnalyzerImpl::getFileSystemInfo(size_t index) const { return FEntries.at(index).info; }

VolumeImpl* VolumeAnalyzerImpl::getVolume(size_t index) const { return FEntries.at(index).volume.get(); }
