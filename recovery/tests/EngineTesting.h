// Test helpers for the engine: a host that keeps every file's bytes and every report, a block
// reader over bytes in memory that fails where told, and an image device that serves it.
#pragma once

#include "devices/src/VirtualDevice.h"
#include "foundation/src/Utils/BlockReader.h"
#include "recovery/src/EventHandler.h"
#include "recovery/src/FileWriter.h"
#include "recovery/src/RecoverableFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace EngineTest {

/// Keeps the bytes; tells its host when it is finished or aborted.
class MemoryWriter : public KN::FileWriter {
public:
    // The call is counted before FRefuseWrite is asked, so the first write is number 1 and a
    // refused one still counts. Refusing number 3 leaves FWrites at 3 and the bytes of the first
    // two pieces in FBytes.
    bool write(const uint8_t* bytes, uint32_t length) override
    {
        ++FWrites;
        if (FRefuseWrite && FRefuseWrite(FWrites))
            return false;
        FBytes.insert(FBytes.end(), bytes, bytes + length);
        return true;
    }
    // Counts the call and keeps the bytes, so a test can see how much arrived before the abort.
    // The writer is not freed here but in RecordingHost::record.
    void abort() override { ++FAborts; }
    void finish() override { ++FFinishes; }

    std::vector<uint8_t> FBytes;
    int FWrites = 0;
    int FAborts = 0;
    int FFinishes = 0;
    /// Answers true for the write (counted from 1) that must fail.
    std::function<bool(int)> FRefuseWrite;
};

// What a file and its writer told when the file came back, copied so that it can be checked after
// the writer is deleted.
struct Outcome {
    std::string Name;
    uint64_t Size = 0;
    FileInf::EFileType Type = FileInf::ftUnknown;
    bool Content = true;
    bool Deleted = false;
    bool Partial = false;
    std::string PartialReason;
    /// Byte ranges of the file written as zeros.
    std::vector<std::pair<uint64_t, uint64_t>> Unreadable;
    std::string FileSystem;
    std::string OriginalPath;
    bool Completed = false;
    std::vector<uint8_t> Bytes;
    int Aborts = 0;
    int Finishes = 0;
    int Writes = 0;
};

// Gives a MemoryWriter to each file it accepts, holds it in FInFlight until the file is reported
// completed or canceled, then turns both into an Outcome. Tests steer it through the optional
// callbacks; with none set it accepts every offer.
class RecordingHost : public KN::EventHandler {
public:
    bool progress(uint64_t position, uint64_t end, uint64_t rateNow, uint64_t) override
    {
        ++FProgressCalls;
        FLastPosition = position;
        FLastEnd = end;
        FReports.push_back({ position, end, rateNow });
        return true;
    }
    struct Report {
        uint64_t FPosition, FEnd, FRateNow;
    };
    /// Every progress report, in order (the scan's thread makes them).
    std::vector<Report> FReports;
    bool addErrorBlocks(uint64_t first, uint32_t count) override
    {
        // FLock guards FErrorBlocks here and nothing else; a test that reads the list while
        // reports may still come must hold it too.
        const std::lock_guard lock(FLock);
        FErrorBlocks.emplace_back(first, count);
        return true;
    }
    bool currentSector(uint64_t, uint32_t count) override
    {
        FBlocksRead += count;
        return true;
    }
    bool fileRecoverable(KN::RecoverableFile* file, KN::FileWriter** writer) override
    {
        // Counted and listed before the callbacks decide, so refused and skipped offers are part
        // of FOffered as well.
        ++FOffered;
        FOfferedFiles.push_back(file);
        if (FOnOffer && !FOnOffer(*file))
            return false;
        // A skip answers true with a null writer, unlike a refusal by FOnOffer, which answers
        // false and leaves *writer as it was. Neither one adds to FInFlight.
        if (FSkip && FSkip(*file)) {
            *writer = nullptr;
            return true;
        }
        auto* own = new MemoryWriter;
        // Runs before the engine gets the writer, so a test can set FRefuseWrite in time for the
        // first write.
        if (FMakeWriter)
            FMakeWriter(*own, *file);
        FInFlight.insert(own);
        *writer = own;
        return true;
    }
    bool fileRecoveryCompleted(KN::RecoverableFile* file, KN::FileWriter* writer) override
    {
        record(file, writer, true);
        return true;
    }
    bool fileRecoveryCanceled(KN::RecoverableFile* file, KN::FileWriter* writer) override
    {
        record(file, writer, false);
        return true;
    }

    void fileSkipped(KN::RecoverableFile* file) override
    {
        // The path already ends in "/" or is empty, so plain joining works: "A/B/" and "x.jpg"
        // give "A/B/x.jpg".
        FSkipped.push_back(std::string(file->getOriginalPath()) + file->getName());
    }

    void fileListed(const KN::RecoverableFile* file) override
    {
        FListed.push_back(std::string(file->getOriginalPath()) + file->getName());
        // Stays 0 when all listing came before the first offer; a file listed after two offers
        // raises it to 2.
        FOfferedBeforeListed = std::max(FOfferedBeforeListed, FOffered);
    }

    std::vector<Outcome> FOutcomes;
    /// Path and name of every file told of as skipped.
    std::vector<std::string> FSkipped;
    /// Path and name of every file listed, and the most offers made before one was.
    std::vector<std::string> FListed;
    int FOfferedBeforeListed = 0;
    // Writers handed out and not yet answered; empty at the end of a scan when every accepted file
    // was reported back.
    std::set<MemoryWriter*> FInFlight;
    std::vector<KN::RecoverableFile*> FOfferedFiles; // valid during the offer only
    std::vector<std::pair<uint64_t, uint32_t>> FErrorBlocks;
    std::atomic<uint64_t> FBlocksRead { 0 };
    int FOffered = 0;
    int FProgressCalls = 0;
    uint64_t FLastPosition = 0;
    uint64_t FLastEnd = 0;
    std::function<bool(const KN::RecoverableFile&)> FOnOffer;
    std::function<bool(const KN::RecoverableFile&)> FSkip;
    std::function<void(MemoryWriter&, const KN::RecoverableFile&)> FMakeWriter;
    std::function<void()> FOnCompletion;
    std::mutex FLock;

private:
    // Common end of both completion calls. It takes ownership of the writer, which must be one
    // this host handed out: the cast to MemoryWriter relies on that, and a null writer is not
    // allowed.
    void record(KN::RecoverableFile* file, KN::FileWriter* writer, bool completed)
    {
        auto* own = static_cast<MemoryWriter*>(writer);
        Outcome outcome;
        outcome.Name = file->getName();
        outcome.Size = file->getSize();
        outcome.Type = file->getFileType();
        outcome.Content = file->isContentRecovered();
        outcome.Deleted = file->isOriginalDeleted();
        outcome.Partial = file->isPartial();
        outcome.PartialReason = file->getPartialReason();
        outcome.Unreadable = file->getUnreadableRanges();
        // Null for a file found by its content, and a std::string must not be assigned from null.
        outcome.FileSystem = file->getFileSystem() ? file->getFileSystem() : "";
        outcome.OriginalPath = file->getOriginalPath();
        outcome.Completed = completed;
        outcome.Bytes = own->FBytes;
        outcome.Aborts = own->FAborts;
        outcome.Finishes = own->FFinishes;
        outcome.Writes = own->FWrites;
        // Answered twice would erase nothing the second time.
        outcome.Writes = FInFlight.erase(own) == 1 ? outcome.Writes : -1;
        FOutcomes.push_back(std::move(outcome));
        delete own;
        // Called last, when the outcome is already in FOutcomes and the writer is gone, so the
        // callback can look at FOutcomes.back().
        if (FOnCompletion)
            FOnCompletion();
    }
};

/// Bytes in memory as 512-byte blocks; blocks in the bad set fail with resIOError, and every
/// block from notReadyFrom on with resNotReady (the device went away).
class FaultyBlockReader : public Utils::BlockReader {
public:
    FaultyBlockReader(std::shared_ptr<const std::vector<uint8_t>> bytes, std::set<uint64_t> bad,
        uint64_t notReadyFrom)
        : FBytes(std::move(bytes))
        , FBad(std::move(bad))
        , FNotReadyFrom(notReadyFrom)
    {
    }
    // Rounds down, so a tail shorter than a block cannot be read: 1300 bytes give 2 blocks.
    uint64_t blockCount() const override { return FBytes->size() / 512; }
    uint32_t blockSize() const override { return 512; }
    uint32_t preferredBlockCount() const override { return 256; }
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override
    {
        // Comparing count with the blocks left avoids the sum first + count, which could wrap; the
        // first test keeps the subtraction from going below zero. With 10 blocks, first 8 and
        // count 3 fail because 3 > 2.
        if (first > blockCount() || count > blockCount() - first)
            return ErrorCodes::resOutOfBounds;
        // The lowest failing block decides the result, and nothing is copied unless all blocks
        // pass. With block 5 bad and notReadyFrom 7, reading 4 to 8 gives resIOError and reading 6
        // to 8 gives resNotReady. A block that is both counts as not ready.
        for (uint64_t b = first; b < first + count; ++b) {
            if (b >= FNotReadyFrom)
                return ErrorCodes::resNotReady;
            if (FBad.count(b))
                return ErrorCodes::resIOError;
        }
        std::memcpy(buffer, FBytes->data() + first * 512, size_t(count) * 512);
        return ErrorCodes::resOK;
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> FBytes;
    std::set<uint64_t> FBad;
    uint64_t FNotReadyFrom;
};

/// An image "file" in memory served through FaultyBlockReader.
class FaultyImageDevice : public Devices::VirtualDevice {
public:
    // By default no block is bad and notReadyFrom is the highest 64-bit value, far past any image,
    // so the device reads without errors.
    FaultyImageDevice(std::string name, std::vector<uint8_t> bytes, std::set<uint64_t> bad = {},
        uint64_t notReadyFrom = ~uint64_t(0))
        : FName(std::move(name))
        , FBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)))
        , FBad(std::move(bad))
        , FNotReadyFrom(notReadyFrom)
    {
    }
    const char* getFileName() const override { return FName.c_str(); }
    uint64_t getBeginOffset() const override { return 0; }
    // The exact byte size, while getBlockCount rounds down: 1300 bytes end at offset 1300 but hold
    // 2 blocks.
    uint64_t getEndOffset() const override { return FBytes->size(); }
    Devices::DeviceManager* getManager() const override { return nullptr; }
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcVirtual; }
    const char* getIdentifier() const override { return FName.c_str(); }
    const char* getUniquePath() const override { return FName.c_str(); }
    const char* getPropertyIdentifier() const override { return ""; }
    bool getReadAccess() const override { return true; }
    bool getWriteAccess() const override { return false; }
    bool isReadOnly() const override { return true; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return 512; }
    uint64_t getBlockCount() const override { return FBytes->size() / 512; }
    uint32_t getOptimalBlockCount() const override { return 0; }
    void refresh() override { }
    ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override
    {
        // Each reader shares the bytes and has its own copy of the bad set, so it does not depend
        // on the device staying alive.
        reader = std::make_unique<FaultyBlockReader>(FBytes, FBad, FNotReadyFrom);
        return ErrorCodes::resOK;
    }
    ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>&) override
    {
        return ErrorCodes::resReadOnly;
    }
    bool isHardwareDevice() const override { return false; }
    bool containsPath(const char*) const override { return false; }

    // Changes only what isReady answers. Readers keep serving blocks whatever it says; their
    // resNotReady comes from notReadyFrom alone.
    bool FReady = true;

private:
    std::string FName;
    std::shared_ptr<const std::vector<uint8_t>> FBytes;
    std::set<uint64_t> FBad;
    uint64_t FNotReadyFrom;
};

} // namespace EngineTest
