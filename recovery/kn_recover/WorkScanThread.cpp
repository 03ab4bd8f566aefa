#include "recovery/kn_recover/WorkScanThread.h"

#include <algorithm>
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
    const auto inSource = [this](uint64_t block) { return std::min(block * FBlockSize, FSourceBytes); };
    FBytesRead += inSource(first + count) - inSource(first);
    return ScanThread::currentSector(first, count);
}
