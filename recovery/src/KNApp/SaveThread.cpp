#include "recovery/src/KNApp/SaveThread.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/Folder.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/CopyStream.h"
#include "foundation/src/Utils/TextFormat.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveCompleted.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveFailed.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveProgress.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveStarted.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>

using namespace KNApp;

namespace {

// How long an idle or paused thread waits before it looks at its stop request again.
constexpr auto IdleStep = std::chrono::milliseconds(50);

/// The folder part and the name of a target path.
std::pair<std::string, std::string> splitTarget(const std::string& target)
{
    const size_t cut = target.rfind('/');
    if (cut == std::string::npos)
        return { ".", target };
    return { cut == 0 ? "/" : target.substr(0, cut), target.substr(cut + 1) };
}

/// The result of a system failure that must not read as success.
ErrorCodes::EResult failureOf(uint32_t error)
{
    const ErrorCodes::EResult result = ErrorCodes::fromWin32Error(error);
    return result == ErrorCodes::resOK ? ErrorCodes::resIOError : result;
}

/// A hidden name in the target folder for a copy in progress: the copy takes its own name
/// only once complete and synced, so that a program killed meanwhile leaves no cut file under
/// a name the user would trust.
std::string temporaryName()
{
    // A token of this run keeps two programs saving into one folder apart.
    static const uint64_t run = (uint64_t(std::random_device {}()) << 32) | std::random_device {}();
    static std::atomic<uint64_t> counter { 0 };
    return ".kn5-save-" + std::to_string(run) + "-" + std::to_string(counter++) + ".part";
}

} // namespace

SaveThread::SaveThread(bool pretendSaveErrors)
    : FPretendSaveErrors(pretendSaveErrors)
{
}

SaveThread::~SaveThread() { shutDown(); }

void SaveThread::shutDown()
{
    requestStop();
    wake();
    // The thread may wait on a full event queue: take events until it has ended.
    while (isRunning()) {
        while (SaveThreadEvent* event = FEvents.tryPop())
            delete event;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    wait();
}

void SaveThread::wake()
{
    // Taking the lock orders the change before the thread's next look.
    { const std::lock_guard guard(FJobLock); }
    FJobsChanged.notify_all();
}

void SaveThread::queueSave(const std::string& workFile, const std::string& target)
{
    {
        const std::lock_guard guard(FJobLock);
        FJobs.emplace_back(workFile, target);
    }
    FJobsChanged.notify_all();
}

std::deque<std::pair<std::string, std::string>> SaveThread::takeJobs()
{
    const std::lock_guard guard(FJobLock);
    return std::exchange(FJobs, {});
}

void SaveThread::setPaused(bool paused)
{
    FPaused.store(paused);
    wake();
}

uint32_t SaveThread::drawFault() { return uint32_t(Utils::random64() % 100); }

void SaveThread::report(SaveThreadEvent* event)
{
    if (!FEvents.push(event))
        delete event;
}

int32_t SaveThread::execute()
{
    FPaused.store(false);
    setName("SaveThread");
    while (!stopRequested()) {
        std::pair<std::string, std::string> job;
        {
            std::unique_lock guard(FJobLock);
            if (FJobs.empty() || FPaused.load()) {
                FJobsChanged.wait_for(guard, IdleStep);
                continue;
            }
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        doSave(job.first, job.second);
    }
    return 0;
}

void SaveThread::doSave(const std::string& workFile, const std::string& target)
{
    report(new SaveThreadEventFileSaveStarted(workFile, target));

    bool fakeOutOfSpace = false;
    bool fakeAccessDenied = false;
    bool fakeOtherError = false;
    if (FPretendSaveErrors) {
        switch (drawFault()) {
        case 0:
            fakeOutOfSpace = true;
            LOG_ERROR(this) << "Faking out of space";
            break;
        case 1:
            fakeAccessDenied = true;
            LOG_ERROR(this) << "Faking access denied";
            break;
        case 2:
            fakeOtherError = true;
            LOG_ERROR(this) << "Faking other error";
            break;
        default:
            break;
        }
    }

    // A move never replaces an existing target; whatever keeps it from happening (another file
    // system, a taken name, a missing folder) is found and reported by the copy path.
    if (!fakeOutOfSpace && !fakeAccessDenied && !fakeOtherError) {
        const auto [folderPath, name] = splitTarget(target);
        Files::Folder folder(folderPath);
        if (folder.open() && folder.moveHere(workFile, name) == Files::Folder::mrMoved) {
            // The work file was private; the saved file is the user's.
            if (!folder.handOverToUser(name, false))
                LOG_WARNING(this) << "Could not hand " << target << " to the user: " << folder.lastError();
            report(new SaveThreadEventFileSaveCompleted(workFile, target));
            return;
        }
    }

    const ErrorCodes::EResult result
        = doCopyAndDelete(workFile, target, fakeAccessDenied, fakeOutOfSpace, fakeOtherError);
    if (result == ErrorCodes::resOK) {
        report(new SaveThreadEventFileSaveCompleted(workFile, target));
        return;
    }
    // The user is asked before anything else is tried where the next file would fail alike.
    if (result == ErrorCodes::resAccessDenied || result == ErrorCodes::resOutOfSpace)
        FPaused.store(true);
    report(new SaveThreadEventFileSaveFailed(workFile, target, result));
}

ErrorCodes::EResult SaveThread::doCopyAndDelete(const std::string& source, const std::string& target,
    bool fakeAccessDenied, bool fakeOutOfSpace, bool fakeOtherError)
{
    const auto [folderPath, targetName] = splitTarget(target);
    // A plain copy: lambdas below cannot name a structured binding in every compiler we build with.
    const std::string name = targetName;
    if (!Files::Folder::isComponent(name)) {
        LOG_WARNING(this) << "Invalid target name in " << target;
        return ErrorCodes::resInvalidParameter;
    }
    Files::Folder folder(folderPath);
    const bool folderOpen = folder.open();
    if (folderOpen ? folder.hasEntry(name) : Files::isFile(target)) {
        LOG_WARNING(this) << "Destination file " << target << " exists";
        return ErrorCodes::resAlreadyExists;
    }
    if (!Files::isFile(source)) {
        LOG_WARNING(this) << "Source file " << source << " does not exist";
        return ErrorCodes::resNotFound;
    }
    Files::File input(source);
    if (!input.open(false)) {
        LOG_WARNING(this) << "Could not open " << source << ": " << input.lastError();
        return failureOf(input.lastError());
    }
    if (fakeAccessDenied)
        return ErrorCodes::resAccessDenied;

    const std::string temporary = temporaryName();
    Files::File output(folderPath + "/" + temporary);
    if (!folderOpen || !output.createPrivateIn(folder, temporary, true)) {
        LOG_ERROR(this) << "Could not create file " << target << ": "
                        << (folderOpen ? output.lastError() : folder.lastError());
        return ErrorCodes::resAccessDenied;
    }
    // From here on the temporary file is ours: it goes again on every failure.
    auto discard = [&](ErrorCodes::EResult result) {
        (void)output.close();
        (void)folder.removeFile(temporary);
        return result;
    };

    const uint64_t size = input.size();
    if (fakeOutOfSpace)
        return discard(ErrorCodes::resOutOfSpace);
    if (size == Utils::InvalidPosition || !output.reserve(size)) {
        LOG_WARNING(this) << "Could not reserve " << size << " bytes for " << target << ": " << output.lastError();
        return discard(ErrorCodes::resOutOfSpace);
    }
    if (output.seek(0, Utils::soBegin) != 0) {
        const uint32_t error = output.lastError();
        LOG_ERROR(this) << "Could not rewind " << target << ": " << error;
        return discard(failureOf(error));
    }

    uint64_t remaining = size;
    do {
        // Large files go in smaller pieces, each reported, so that a long copy shows its pace.
        const uint32_t piece
            = uint32_t(std::min<uint64_t>(remaining, size > ProgressPiece ? ProgressPiece : CopyPiece));
        const uint32_t copied = Utils::copyStream(output, input, piece);
        if (fakeOtherError)
            return discard(ErrorCodes::resNotImplemented);
        if (copied < piece) {
            LOG_WARNING(this) << "Could not copy " << source << " to " << target << ": read error "
                              << input.lastError() << ", write error " << output.lastError();
            return discard(ErrorCodes::resOutOfSpace);
        }
        remaining -= copied;
        if (size > ProgressPiece)
            report(new SaveThreadEventFileSaveProgress(source, target, size - remaining, size));
    } while (remaining > 0);

    // The work file is the only other copy: it goes only once the target is on the storage.
    if (!output.flush()) {
        const uint32_t error = output.lastError();
        LOG_ERROR(this) << "Could not sync " << target << ": " << error;
        return discard(failureOf(error));
    }
    if (!output.close()) {
        const uint32_t error = output.lastError();
        LOG_ERROR(this) << "Could not close " << target << ": " << error;
        (void)folder.removeFile(temporary);
        return failureOf(error);
    }
    // Complete and synced: now it takes its name, never replacing a file made meanwhile.
    const Files::Folder::EMoveResult moved = folder.moveHere(folderPath + "/" + temporary, name);
    if (moved != Files::Folder::mrMoved) {
        const uint32_t error = folder.lastError();
        LOG_ERROR(this) << "Could not name " << target << ": " << error;
        (void)folder.removeFile(temporary);
        // Made meanwhile by someone else: theirs, and left alone.
        return moved == Files::Folder::mrTargetExists ? ErrorCodes::resAlreadyExists : failureOf(error);
    }
    if (!folder.handOverToUser(name, false))
        LOG_WARNING(this) << "Could not hand " << target << " to the user: " << folder.lastError();
    if (!folder.sync()) {
        const uint32_t error = folder.lastError();
        LOG_ERROR(this) << "Could not sync folder " << folderPath << ": " << error;
        (void)folder.removeFile(name);
        return failureOf(error);
    }
    (void)input.close();
    if (!input.remove())
        LOG_WARNING(this) << "Could not delete " << source << ": " << input.lastError();
    return ErrorCodes::resOK;
}

void SaveThread::dumpMembers(Log::ObjectDumper& dumper) const
{
    Threads::Thread::dumpMembers(dumper);
    dumper.member("FPaused", FPaused.load());
}
