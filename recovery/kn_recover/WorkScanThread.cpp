/*
 * Counts each range of blocks in source bytes before handing it to the base thread, whose answer
 * goes back unchanged, and prints a skipped entry's line straight to stdout.
 */
#include "recovery/kn_recover/WorkScanThread.h"

#include "recovery/kn_recover/TsvField.h"
#include "recovery/src/RecoverableFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

WorkScanThread::WorkScanThread(KN::Korvane* engine, std::string deviceName,
    KNApp::WorkDirectories& workDirectories, uint64_t sourceBytes, uint32_t blockSize)
    : ScanThread(engine, std::move(deviceName), workDirectories)
    , FSourceBytes(sourceBytes)
    , FBlockSize(blockSize)
{
}

bool WorkScanThread::currentSector(uint64_t first, uint32_t count)
{
    // Both ends are cut to the source's length, so a short last block counts only its real bytes:
    // with 512-byte blocks and a 1000-byte source, block 1 adds 1000 - 512 = 488.
    const auto inSource = [this](uint64_t block) { return std::min(block * FBlockSize, FSourceBytes); };
    FBytesRead += inSource(first + count) - inSource(first);
    return ScanThread::currentSector(first, count);
}

void WorkScanThread::fileSkipped(KN::RecoverableFile* file)
{
    // The road's eleven columns: no work file, so no path and no type identified from one.
    const char* fileSystem = file->getFileSystem();
    // A null or empty file system becomes "-", so the column is never blank.
    std::printf("%" PRIu64 "\t%" PRIu64 "\t-\tskipped\t%s\t%s\t%s\t%s\t-\t%s\t-\n", file->getOffset(),
        file->getSize(), file->isOriginalDeleted() ? "deleted" : "present",
        fileSystem && *fileSystem ? fileSystem : "-", tsvField(file->getOriginalPath()).c_str(),
        tsvField(file->getName()).c_str(),
        "its data is named by an entry before it; that entry's line says what became of it");
    // Piped output is buffered in blocks; without the flush a reader would get the line late.
    std::fflush(stdout);
}
