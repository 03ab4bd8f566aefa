/*
 * Starts libburn once for the process and lends out its drives by address, one library call
 * sequence at a time under FLock. withDrive grabs a drive, runs a callback and releases it again,
 * while grabForWrite leaves the drive grabbed until releaseForWrite. For a drive busy with a
 * write, the status stored by beginWrite answers until endWrite removes it; identities are
 * remembered separately. Messages the library has queued are moved to the log after drive calls.
 */
#include "discrec/linux/src/LibburnBroker.h"

#include "foundation/src/Log/LogMacros.h"

#include <libburn/libburn.h>

#include <string_view>
#include <vector>

using namespace DiscRec;
using namespace DiscRec::Linux;

LibburnBroker& LibburnBroker::instance()
{
    // The library stays started until the process ends; burn threads are joined before that.
    static LibburnBroker broker;
    return broker;
}

LibburnBroker::LibburnBroker()
{
    FAvailable = burn::burn_initialize() == 1;
    if (!FAvailable) {
        LOG_ERROR(this) << "burn_initialize failed";
        return;
    }
    // Messages are queued for the log instead of being printed on standard error.
    burn::burn_msgs_set_severities(
        const_cast<char*>("NOTE"), const_cast<char*>("NEVER"), const_cast<char*>("libburn : "));
}

// The lock is held through the callback, so a long one delays other users of the broker. The drive
// record is valid only inside it, being freed right afterwards. False means that the callback did
// not run.
bool LibburnBroker::withDrive(
    const std::string& address, bool load, bool eject, const std::function<void(burn::burn_drive_info&)>& use)
{
    if (!FAvailable)
        return false;
    const std::lock_guard lock(FLock);
    burn::burn_drive_info* infos = nullptr;
    // The library takes a writable char pointer, so it gets a terminated copy instead of the
    // string's own buffer.
    std::vector<char> text(address.begin(), address.end());
    text.push_back('\0');
    if (burn::burn_drive_scan_and_grab(&infos, text.data(), load ? 1 : 0) != 1) {
        logMessages();
        return false;
    }
    use(infos[0]);
    burn::burn_drive_release(infos[0].drive, eject ? 1 : 0);
    burn::burn_drive_info_free(infos);
    logMessages();
    return true;
}

// The lock ends with this call but the drive stays grabbed. The caller must keep infos and hand it
// to releaseForWrite, since the returned drive belongs to that record.
burn::burn_drive* LibburnBroker::grabForWrite(const std::string& address, void*& infos)
{
    infos = nullptr;
    if (!FAvailable)
        return nullptr;
    const std::lock_guard lock(FLock);
    burn::burn_drive_info* grabbed = nullptr;
    std::vector<char> text(address.begin(), address.end());
    text.push_back('\0');
    if (burn::burn_drive_scan_and_grab(&grabbed, text.data(), 0) != 1) {
        logMessages();
        return nullptr;
    }
    infos = grabbed;
    return grabbed[0].drive;
}

void LibburnBroker::releaseForWrite(void* infos)
{
    // Null is what a failed grabForWrite leaves in infos, so it can be passed on here.
    if (!infos)
        return;
    const std::lock_guard lock(FLock);
    auto* grabbed = static_cast<burn::burn_drive_info*>(infos);
    burn::burn_drive_release(grabbed[0].drive, 0);
    burn::burn_drive_info_free(grabbed);
    logMessages();
}

bool LibburnBroker::beginWrite(const std::string& address, const MediaStatus& last)
{
    const std::lock_guard lock(FLock);
    // False when the address is already being written; the status stored by the first write then
    // stays.
    return FWriting.emplace(address, last).second;
}

void LibburnBroker::endWrite(const std::string& address)
{
    const std::lock_guard lock(FLock);
    FWriting.erase(address);
}

bool LibburnBroker::heldByWrite(const std::string& address, MediaStatus& last)
{
    const std::lock_guard lock(FLock);
    const auto found = FWriting.find(address);
    if (found == FWriting.end())
        return false;
    // Written only when a write is under way; otherwise the caller's value is untouched.
    last = found->second;
    return true;
}

void LibburnBroker::rememberIdentity(const DriveIdentity& identity)
{
    const std::lock_guard lock(FLock);
    FIdentities[identity.FAddress] = identity;
}

bool LibburnBroker::lastIdentity(const std::string& address, DriveIdentity& identity)
{
    const std::lock_guard lock(FLock);
    const auto found = FIdentities.find(address);
    if (found == FIdentities.end())
        return false;
    identity = found->second;
    return true;
}

void LibburnBroker::locked(const std::function<void()>& use)
{
    const std::lock_guard lock(FLock);
    use();
}

void LibburnBroker::logMessages()
{
    if (!FAvailable)
        return;
    // withDrive and releaseForWrite call this with FLock already held, so the mutex has to be
    // recursive.
    const std::lock_guard lock(FLock);
    int code = 0;
    int osError = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    // Each call takes one message off the queue, and the loop runs until none is left.
    while (burn::burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osError, severity) == 1) {
        const std::string_view level(severity);
        const bool serious = level == "SORRY" || level == "FAILURE" || level == "FATAL" || level == "ABORT";
        LOG_AT(serious ? Log::lvWarning : Log::lvDebug, this)
            << "libburn " << severity << " " << code << ": " << text << (osError ? " (errno " : "")
            << (osError ? std::to_string(osError) + ")" : std::string());
    }
}
