// WorkScanThread: the recovery program's scan thread on kn_recover's work road. It counts the
// source's bytes the engine reads, so that the road's rate and its share of the source are over
// the bytes read, as the plain road's are; the engine's own rate comes only with its reports,
// at most every half second, and a short scan has none.
#pragma once

#include "recovery/src/KNApp/ScanThread.h"

#include <atomic>
#include <cstdint>

class WorkScanThread : public KNApp::ScanThread {
public:
    /// sourceBytes and blockSize: the source's own length and the blocks the engine reads it in
    /// (the last block of an image cut inside a block holds fewer bytes).
    WorkScanThread(KN::Korvane* engine, std::string deviceName, KNApp::WorkDirectories& workDirectories,
        uint64_t sourceBytes, uint32_t blockSize);

    /// Called on the scan and writer threads.
    bool currentSector(uint64_t first, uint32_t count) override;

    /// Each read counted (a block read twice twice).
    uint64_t bytesRead() const { return FBytesRead.load(); }
    /// An entry naming data an entry before it names (one file moved, renamed or trashed) has
    /// no work file of its own: its line says so, so that every file found is accounted for.
    /// Called on the scan thread; the line is written whole, in one call.
    void fileSkipped(KN::RecoverableFile* file) override;

private:
    uint64_t FSourceBytes;
    uint32_t FBlockSize;
    std::atomic<uint64_t> FBytesRead { 0 };
};
