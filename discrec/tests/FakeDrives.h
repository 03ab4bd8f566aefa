// A recorder that exists only in memory: its medium's answers are set by the test, ejecting
// empties the tray, and a write records what it was given and reports Writing and Completed.
// Safe to use from a burn thread and the test at once.
#pragma once

#include "discrec/src/DiscRec/Drives.h"
#include "discrec/src/DiscRec/Image.h"
#include "discrec/src/DiscRec/RecordingEventHandler.h"
#include "discrec/src/DiscRec/RecordingState.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace DiscRecTest {

// Being 64 bits wide, it keeps products such as 10 * 1000 * Sector in 64-bit arithmetic.
constexpr uint64_t Sector = 2048;

// The room is given in sectors and stored in bytes: 1000 sectors become 2048000 bytes.
inline DiscRec::MediaStatus blankDisc(uint64_t freeSectors, int32_t profile = 0x11)
{
    DiscRec::MediaStatus status;
    status.FQueried = true;
    status.FStatus = DiscRec::dsBlank;
    status.FProfile = profile;
    status.FAvailableBytes = freeSectors * Sector;
    return status;
}

inline DiscRec::MediaStatus emptyTray()
{
    DiscRec::MediaStatus status;
    status.FQueried = true;
    status.FStatus = DiscRec::dsEmpty;
    return status;
}

// One mutex guards all the state, so the test can change the medium while a burn thread uses it.
// Results are returned as copies, never as references into the guarded members.
class FakeDrives : public DiscRec::Drives {
public:
    /// One recorder "rec0" (a DVD writer) with an empty tray.
    FakeDrives()
    {
        DiscRec::DriveIdentity identity;
        identity.FAddress = "rec0";
        identity.FVendorID = "FAKE";
        identity.FProductID = "DVD WRITER";
        identity.FProductRevision = "1.00";
        identity.FProfiles = { 0x08, 0x10, 0x11, 0x1B };
        identity.FOpened = true;
        FDrives.push_back(identity);
        FStatus["rec0"] = emptyTray();
    }

    // Replaces the drives that scan reports but not the media stored per address, so the medium of
    // a removed drive is still answered by queryMedia.
    void setDrives(std::vector<DiscRec::DriveIdentity> drives)
    {
        std::lock_guard lock(FLock);
        FDrives = std::move(drives);
    }
    // Replaces whatever was in the tray without counting an eject.
    void insert(const DiscRec::MediaStatus& status, const std::string& address = "rec0")
    {
        std::lock_guard lock(FLock);
        FStatus[address] = status;
    }
    /// Writes wait, once begun, until releaseWrite.
    void holdWrites()
    {
        std::lock_guard lock(FLock);
        FHold = true;
    }
    // True only while a write is held. Without holdWrites the flag is set and cleared under one
    // lock, so no caller would ever see it; a test that polls this must hold the writes first.
    bool writing() const
    {
        std::lock_guard lock(FLock);
        return FWriting;
    }
    void releaseWrite()
    {
        std::lock_guard lock(FLock);
        FHold = false;
        FChanged.notify_all();
    }
    void failWrites(bool fail)
    {
        std::lock_guard lock(FLock);
        FFailWrites = fail;
    }
    int ejects() const
    {
        std::lock_guard lock(FLock);
        return FEjects;
    }
    int queries() const
    {
        std::lock_guard lock(FLock);
        return FQueries;
    }
    std::vector<uint32_t> writtenBlocks() const
    {
        std::lock_guard lock(FLock);
        return FWritten;
    }

    std::vector<DiscRec::DriveIdentity> scan() override
    {
        std::lock_guard lock(FLock);
        return FDrives;
    }
    DiscRec::MediaStatus queryMedia(const std::string& address) override
    {
        std::lock_guard lock(FLock);
        ++FQueries;
        const auto found = FStatus.find(address);
        return found == FStatus.end() ? DiscRec::MediaStatus {} : found->second;
    }
    ErrorCodes::EResult eject(const std::string& address) override
    {
        std::lock_guard lock(FLock);
        // Ejecting an already empty tray is counted too.
        ++FEjects;
        FStatus[address] = emptyTray();
        return ErrorCodes::resOK;
    }
    ErrorCodes::EResult closeTray(const std::string&) override { return ErrorCodes::resOK; }
    ErrorCodes::EResult write(
        const std::string& address, DiscRec::Image& image, DiscRec::RecordingEventHandler* handler) override
    {
        {
            std::unique_lock lock(FLock);
            FWriting = true;
            // The wait gives up the lock while the write is held, so the test can still call
            // writing, releaseWrite and the other methods.
            FChanged.wait(lock, [&] { return !FHold; });
            FWriting = false;
            // A failing write returns before it records the image or changes the medium, and the
            // handler gets no report.
            if (FFailWrites)
                return ErrorCodes::resUnhandledOSError;
            // Just the size of the image is kept, not its contents, so the entries also count the
            // completed writes.
            FWritten.push_back(image.getTotalBlocks());
            FStatus[address].FStatus = DiscRec::dsFull;
        }
        // The handler is called after the block has released the lock, because a handler that
        // called back into this object would otherwise deadlock on the non-recursive mutex.
        if (handler) {
            handler->progress({ DiscRec::Initializing, 0 });
            handler->progress({ DiscRec::Writing, 0.5f });
            // Chosen just under 1 so that a percentage cut down to 99 can be told from one rounded
            // up to 100.
            handler->progress({ DiscRec::Writing, 0.999f });
            handler->progress({ DiscRec::Completed, 1 });
        }
        return ErrorCodes::resOK;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FHold = false;
    bool FWriting = false;
    std::vector<DiscRec::DriveIdentity> FDrives;
    std::map<std::string, DiscRec::MediaStatus> FStatus;
    bool FFailWrites = false;
    int FEjects = 0;
    int FQueries = 0;
    std::vector<uint32_t> FWritten;
};

} // namespace DiscRecTest
