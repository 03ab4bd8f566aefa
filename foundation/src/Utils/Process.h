// Utils::Process: one child program with piped standard input, output and error; what it
// writes is collected into byte queues while the owner polls.
#pragma once

#include "foundation/src/Utils/ByteQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class ProcessImpl;

class Process {
public:
    /// Exit code kept when terminate ends the child.
    static constexpr uint32_t TerminatedExitCode = 1;
    /// Exit code kept when the destructor ends the child.
    static constexpr uint32_t DestroyedExitCode = 0xFFFFFFFF;

    Process();
    /// Ends a child that still runs (exit code DestroyedExitCode) and reaps it.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /// The program's path; it is run as it stands, never looked up in the search path.
    /// The setters poll first and are ignored while a child runs.
    void setProgram(const std::string& program);
    /// Empty: the child starts in the caller's current folder.
    void setWorkingDirectory(const std::string& folder);
    /// The arguments after the program, each passed to the child as one argument.
    void setArguments(const std::vector<std::string>& arguments);
    void addArgument(const std::string& argument);
    /// The child gets exactly these "NAME=value" entries instead of the caller's environment.
    void setEnvironment(const std::vector<std::string>& entries);
    /// The system kills the child when the thread that starts it ends, also when the whole
    /// program is killed, so that no child outlives it. Only for a child that the starting
    /// thread waits for or ends itself.
    void setKilledWithStarter(bool killed);

    const std::string& program() const { return FProgram; }
    const std::string& workingDirectory() const { return FWorkingDirectory; }
    const std::vector<std::string>& arguments() const { return FArguments; }

    /// The command as one text for log lines: the program in double quotes, then per argument
    /// a blank and the argument, itself in double quotes when it holds a blank or a tab.
    /// Nothing executes this text.
    std::string commandLine() const;

    /// Clears both queues and starts the child. False when a child already runs (which is
    /// left alone) or the start fails; exitCode then holds the Windows error code.
    bool start();

    /// Moves what the child wrote into the queues; once the child has ended, collects its
    /// last output, keeps its exit code and releases it, after which no child runs.
    void poll();

    /// Polls, then answers whether a child runs.
    bool isRunning();

    /// Polls, then moves up to length bytes from the front of the output queue.
    uint64_t readOutput(void* buffer, uint64_t length);

    /// Poll, then take one line from the output or error queue (ByteQueue::takeLine).
    bool readOutputLine(std::string& line);
    bool readErrorLine(std::string& line);

    /// Polls, then writes all bytes of text to the child's standard input; false when the
    /// write fails, also once the child has ended.
    bool writeInput(const std::string& text);

    /// Closes the child's standard input, so that a child that reads it to its end goes on.
    void closeInput();

    /// Polls; a child that still runs is killed and reaped, its exit code TerminatedExitCode.
    void terminate();

    /// Waits at most the milliseconds for the child to end, collecting its output meanwhile;
    /// true when no child runs any more. 0 only polls.
    bool wait(uint32_t milliseconds);

    /// Waits without a time limit until the child has ended, collecting its output.
    void waitForExit();

    /// The ended child's exit code (128 + the signal number for a child ended by a signal,
    /// never 0); after a failed start, the Windows error code of the failure.
    uint32_t exitCode() const { return FExitCode; }

    /// The child's process id; 0 when none runs.
    uint32_t processId() const;

    /// What the child wrote to its standard output and error and nobody took yet.
    ByteQueue& output() { return FOutput; }
    ByteQueue& errors() { return FErrors; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void end(uint32_t killCode);

    std::unique_ptr<ProcessImpl> FImpl;
    std::string FProgram;
    std::string FWorkingDirectory;
    std::vector<std::string> FArguments;
    std::optional<std::vector<std::string>> FEnvironment; // none: the caller's
    bool FKilledWithStarter = false;
    ByteQueue FOutput;
    ByteQueue FErrors;
    uint32_t FExitCode = 0;
};

} // namespace Utils
