// Utils::Linux::ProcessImpl: a child started with posix_spawn, its standard streams on
// close-on-exec pipes of which the parent keeps only its own ends.
#pragma once

#include "foundation/src/Utils/ProcessImpl.h"

namespace Utils::Linux {

class ProcessImpl final : public Utils::ProcessImpl {
public:
    ProcessImpl() = default;
    ~ProcessImpl() override;

    uint32_t start(const std::string& program, const std::vector<std::string>& arguments,
        const std::string& workingDirectory, const std::vector<std::string>* environment,
        bool killedWithStarter) override;
    bool started() const override { return FPid != 0; }
    uint32_t processId() const override { return static_cast<uint32_t>(FPid); }
    void drain(ByteQueue& output, ByteQueue& errors) override;
    bool reap(bool wait, uint32_t& exitCode) override;
    void finish(ByteQueue& output, ByteQueue& errors, uint32_t milliseconds) override;
    void waitForActivity(uint32_t milliseconds) override;
    void kill(uint32_t killCode) override;
    bool writeInput(const void* bytes, uint64_t count, ByteQueue& output, ByteQueue& errors) override;
    void closeInput() override;

private:
    void closePipes();

    int FPid = 0;
    int FPidDescriptor = -1; // readable once the child has ended; -1 where the kernel has none
    int FInput = -1; // parent's end of the child's standard input
    int FOutput = -1; // parent's end of the child's standard output
    int FError = -1; // parent's end of the child's standard error
    bool FKilled = false;
    uint32_t FKillCode = 0;
};

} // namespace Utils::Linux
