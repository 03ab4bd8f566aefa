// Utils::Process: the poll protocol over the platform's child process.
#include "foundation/src/Utils/Process.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ProcessImpl.h"
#include "foundation/src/Utils/SystemError.h"

#include <chrono>

using namespace Utils;

namespace {
// After the child's end, its last output is collected until its pipes close, at most this
// long: something the child started may keep them open.
constexpr uint32_t LastOutputMilliseconds = 100;

bool needsQuotes(const std::string& argument) { return argument.find_first_of(" \t") != std::string::npos; }
} // namespace

Process::Process()
    : FImpl(createProcessImpl())
{
}

// Polling first releases a child that has already ended, so that only one still running is killed.
Process::~Process()
{
    poll();
    if (FImpl->started())
        end(DestroyedExitCode);
}

void Process::setProgram(const std::string& program)
{
    // The implementation counts as started until the child is reaped. Without this poll, a child
    // that has ended unnoticed would still make the setter drop its value; the other setters poll
    // for the same reason.
    poll();
    if (!FImpl->started())
        FProgram = program;
}

void Process::setWorkingDirectory(const std::string& folder)
{
    poll();
    if (!FImpl->started())
        FWorkingDirectory = folder;
}

void Process::setArguments(const std::vector<std::string>& arguments)
{
    poll();
    if (!FImpl->started())
        FArguments = arguments;
}

void Process::addArgument(const std::string& argument)
{
    poll();
    if (!FImpl->started())
        FArguments.push_back(argument);
}

void Process::setEnvironment(const std::vector<std::string>& entries)
{
    poll();
    if (!FImpl->started())
        FEnvironment = entries;
}

void Process::setKilledWithStarter(bool killed)
{
    poll();
    if (!FImpl->started())
        FKilledWithStarter = killed;
}

std::string Process::commandLine() const
{
    std::string text = "\"" + FProgram + "\"";
    for (const std::string& argument : FArguments) {
        text += ' ';
        if (needsQuotes(argument))
            text += "\"" + argument + "\"";
        else
            text += argument;
    }
    return text;
}

bool Process::start()
{
    // Reaps a child that has ended since the last call, which would otherwise block the new start.
    // Its output still waiting in the queues is then cleared below.
    poll();
    if (FImpl->started())
        return false;
    FOutput.clear();
    FErrors.clear();
    // A null environment means the caller's own is inherited; a list that was set but is empty is
    // still passed, and gives the child no entries.
    const uint32_t error = FImpl->start(
        FProgram, FArguments, FWorkingDirectory, FEnvironment ? &*FEnvironment : nullptr, FKilledWithStarter);
    if (error != 0) {
        // The exit code field also carries the start error, so only the return value tells a
        // failed start from a child that ended with the same number.
        FExitCode = error;
        LOG_WARNING(this) << "Could not start " << commandLine() << ": "
                          << Utils::systemErrorDescription(static_cast<int32_t>(error));
        return false;
    }
    FExitCode = 0;
    return true;
}

void Process::poll()
{
    if (!FImpl->started())
        return;
    // Drained on every poll, also while the child runs, because a child that fills its pipe blocks
    // until someone reads it.
    FImpl->drain(FOutput, FErrors);
    uint32_t code = 0;
    if (!FImpl->reap(false, code))
        return;
    // Collects what was written between the drain above and the child's end, then closes the
    // pipes. The poll that notices the end may therefore take up to LastOutputMilliseconds longer.
    FImpl->finish(FOutput, FErrors, LastOutputMilliseconds);
    FExitCode = code;
}

bool Process::isRunning()
{
    poll();
    return FImpl->started();
}

uint64_t Process::readOutput(void* buffer, uint64_t length)
{
    poll();
    // Reads from the queue, not the pipe, so output stays available after the child has ended,
    // until the next start clears it.
    return FOutput.read(buffer, length);
}

bool Process::readOutputLine(std::string& line)
{
    poll();
    return FOutput.takeLine(line);
}

bool Process::readErrorLine(std::string& line)
{
    poll();
    return FErrors.takeLine(line);
}

bool Process::writeInput(const std::string& text)
{
    poll();
    if (!FImpl->started())
        return false;
    // The queues go along because the write drains the child's output meanwhile, so they can grow
    // during this call.
    return FImpl->writeInput(text.data(), text.size(), FOutput, FErrors);
}

void Process::closeInput()
{
    poll();
    FImpl->closeInput();
}

void Process::terminate()
{
    poll();
    if (FImpl->started())
        end(TerminatedExitCode);
}

void Process::end(uint32_t killCode)
{
    FImpl->kill(killCode);
    uint32_t code = 0;
    // Waits for the killed child. One that ended by itself just before the kill reports its own
    // code instead of killCode, and if reaping fails the old exit code stays.
    if (FImpl->reap(true, code)) {
        FImpl->finish(FOutput, FErrors, LastOutputMilliseconds);
        FExitCode = code;
    }
}

bool Process::wait(uint32_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    poll();
    while (FImpl->started()) {
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        if (elapsed >= milliseconds)
            break;
        // Output also ends this wait, so only the remaining time is passed on: with a limit of 250
        // and 100 elapsed, at most 150. The check above keeps the subtraction from wrapping.
        FImpl->waitForActivity(milliseconds - static_cast<uint32_t>(elapsed));
        poll();
    }
    return !FImpl->started();
}

void Process::waitForExit()
{
    poll();
    while (FImpl->started()) {
        // The 1000 milliseconds limit a single wait, not the whole: the loop goes on until a poll
        // has reaped the child.
        FImpl->waitForActivity(1000);
        poll();
    }
}

uint32_t Process::processId() const { return FImpl->processId(); }

void Process::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FProgram", FProgram)
        .member("FWorkingDirectory", FWorkingDirectory)
        .member("FArguments", FArguments)
        .member("ProcessId", processId())
        .member("FExitCode", FExitCode);
}
