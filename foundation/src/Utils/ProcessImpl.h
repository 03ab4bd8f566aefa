// Utils::ProcessImpl: the platform part of Utils::Process: one child program with its
// standard streams on pipes. Utils::Process keeps the queues, the texts and the exit code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Utils {

class ByteQueue;

class ProcessImpl {
public:
    virtual ~ProcessImpl() = default;

    /// Starts the program with the arguments (argument vector, no command interpreter) in the
    /// folder (empty: the caller's current one), with the caller's environment or, when
    /// environment is given, exactly its "NAME=value" entries; with killedWithStarter the system
    /// kills the child when the calling thread ends. Answers 0, or the Windows error code of the
    /// failure; nothing is held after a failure.
    virtual uint32_t start(const std::string& program, const std::vector<std::string>& arguments,
        const std::string& workingDirectory, const std::vector<std::string>* environment,
        bool killedWithStarter)
        = 0;

    /// True from a successful start until the child has been reaped.
    virtual bool started() const = 0;

    /// The child's process id; 0 when none is held.
    virtual uint32_t processId() const = 0;

    /// Moves what the output and error pipes hold now into the queues; never blocks.
    virtual void drain(ByteQueue& output, ByteQueue& errors) = 0;

    /// Reaps the child when it has ended, without waiting (or waiting, when wait is set):
    /// true with its exit code. A child ended by a signal gets 128 + the signal number, or
    /// killCode when the signal was this object's kill. The pipes stay open.
    virtual bool reap(bool wait, uint32_t& exitCode) = 0;

    /// After the child was reaped: drains until both output pipes reach their end or the
    /// milliseconds have passed (a grandchild may hold them open), then closes every pipe.
    virtual void finish(ByteQueue& output, ByteQueue& errors, uint32_t milliseconds) = 0;

    /// Waits at most the milliseconds for output, the end of a pipe or the child's end.
    virtual void waitForActivity(uint32_t milliseconds) = 0;

    /// Kills the child (and what it started in its process group); a later reap reports
    /// killCode for it.
    virtual void kill(uint32_t killCode) = 0;

    /// Writes all bytes to the child's standard input, draining the output pipes meanwhile
    /// so that a child busy writing cannot block the write. False when the child no longer
    /// reads (its input is closed or it has ended) or the write fails.
    virtual bool writeInput(const void* bytes, uint64_t count, ByteQueue& output, ByteQueue& errors) = 0;

    /// Closes the parent's end of the child's standard input: the child reads its end.
    virtual void closeInput() = 0;
};

/// The platform's implementation.
std::unique_ptr<ProcessImpl> createProcessImpl();

} // namespace Utils
