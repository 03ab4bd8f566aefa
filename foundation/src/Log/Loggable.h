// Log::Loggable: one log record (time, thread, site, level) with its object part and message,
// and the text of the finished line.
#pragma once

#include <cstdint>
#include <string>

namespace Log {

class Loggable {
public:
    /// Stamps the current time (UTC microseconds) and the calling thread's id. The function
    /// and file texts are kept as pointers: they must live as long as the program.
    Loggable(const char* function, const char* file, int32_t line, int32_t level);
    virtual ~Loggable() = default;

    /// The object part ("this=" and the logging object's dump), possibly empty.
    virtual std::string objectText() const = 0;
    virtual std::string messageText() const = 0;

    /// "HH:MM:SS.mmm (level) (T:id) file:line [function] " in local time, then, when
    /// withObject, the object part, then ": " and the message. Without line end.
    std::string formatLine(bool withObject) const;

    uint64_t time() const { return FTime; }
    uint32_t threadId() const { return FThreadId; }
    const char* function() const { return FFunction; }
    const char* file() const { return FFile; }
    int32_t line() const { return FLine; }
    int32_t level() const { return FLevel; }
    bool enabled() const { return FEnabled; }

protected:
    Loggable(const Loggable&) = default;
    Loggable& operator=(const Loggable&) = delete;

    void setTime(uint64_t unixTimeUS) { FTime = unixTimeUS; }
    void setThreadId(uint32_t threadId) { FThreadId = threadId; }

private:
    uint64_t FTime;
    uint32_t FThreadId;
    const char* FFunction;
    const char* FFile;
    int32_t FLine;
    int32_t FLevel;
    bool FEnabled = true;
};

} // namespace Log
