// Test helper: while alive, the root log dispatcher keeps every line in memory, so a test can
// compare whole lines. Masked lines put fixed texts where the time, the thread id and the
// source line number stand, since those differ from run to run and from edit to edit.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"
#include "foundation/src/Log/LoggableCopy.h"
#include "foundation/src/Log/RootDispatcher.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LogTest {

class CaptureDispatcher : public Log::LogDispatcher {
public:
    void dispatch(const Log::Loggable& line) override
    {
        auto copy = std::make_unique<Log::LoggableCopy>(line);
        const std::lock_guard lock(FMutex);
        FLines.push_back(std::move(copy));
    }
    void flush() override { }

    std::vector<std::unique_ptr<Log::LoggableCopy>> take()
    {
        const std::lock_guard lock(FMutex);
        return std::move(FLines);
    }

private:
    std::mutex FMutex;
    std::vector<std::unique_ptr<Log::LoggableCopy>> FLines;
};

/// "hh:mm:ss.mmm (level) (T:tid) File.cpp:L [function] this=...: message" with the time
/// written as 00:00:00.000, the thread id as 0 and the line number as L.
inline std::string maskedLine(const Log::Loggable& line, bool withObject = true)
{
    std::string text = line.formatLine(withObject);
    text.replace(0, 12, "00:00:00.000");
    const std::string thread = "(T:" + std::to_string(line.threadId()) + ") ";
    if (const auto at = text.find(thread); at != std::string::npos)
        text.replace(at, thread.size(), "(T:0) ");
    if (line.file() && line.line() != 0) {
        const std::string number = ":" + std::to_string(line.line()) + " ";
        if (const auto at = text.find(number); at != std::string::npos)
            text.replace(at, number.size(), ":L ");
    }
    return text;
}

class LogCapture {
public:
    LogCapture()
        : FPrevious(Log::rootDispatcher())
        , FSink(std::make_shared<CaptureDispatcher>())
    {
        Log::setRootDispatcher(FSink);
    }
    ~LogCapture() { Log::setRootDispatcher(FPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// The lines captured since the last call, masked, with their object part.
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        for (const auto& line : FSink->take())
            result.push_back(maskedLine(*line));
        return result;
    }

    /// The message texts captured since the last call.
    std::vector<std::string> messages()
    {
        std::vector<std::string> result;
        for (const auto& line : FSink->take())
            result.push_back(line->messageText());
        return result;
    }

private:
    std::shared_ptr<Log::LogDispatcher> FPrevious;
    std::shared_ptr<CaptureDispatcher> FSink;
};

} // namespace LogTest
