// Helpers of the save thread's tests: work files, events taken as the GUI thread takes them,
// and a save thread whose fault-injection draws follow a script.
#pragma once

#include "recovery/src/KNApp/SaveThread.h"
#include "recovery/src/KNApp/SaveThreadEventFileSaveFailed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace SaveTest {

/// One event as the GUI thread sees it.
struct Seen {
    int32_t type = -1;
    std::string key;
    std::string target;
    ErrorCodes::EResult result = ErrorCodes::resOK; // failed events only

    bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{" << seen.type << " " << seen.key << " -> " << seen.target << " " << int32_t(seen.result) << "}";
}

inline Seen started(const std::string& key, const std::string& target)
{
    return { KNApp::steFileSaveStarted, key, target };
}
inline Seen completed(const std::string& key, const std::string& target)
{
    return { KNApp::steFileSaveCompleted, key, target };
}
inline Seen failed(const std::string& key, const std::string& target, ErrorCodes::EResult result)
{
    return { KNApp::steFileSaveFailed, key, target, result };
}

/// The next count events, waited for as long as the thread needs (a hang fails the test after
/// a minute instead of blocking the run).
inline std::vector<Seen> takeEvents(KNApp::SaveThread& thread, size_t count)
{
    std::vector<Seen> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<KNApp::SaveThreadEvent> event(thread.popEvent());
        if (!event) {
            std::this_thread::yield();
            continue;
        }
        Seen one { event->FType, event->FKey, event->FTarget };
        if (auto* failure = dynamic_cast<KNApp::SaveThreadEventFileSaveFailed*>(event.get()))
            one.result = failure->FResult;
        seen.push_back(one);
    }
    EXPECT_EQ(seen.size(), count) << "the save thread did not report in time";
    return seen;
}

/// The time a held thread is given to show that it stays held: a wrong implementation would
/// go on within it; a right one cannot fail the check.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Bytes that differ from position to position, so that a misplaced piece shows.
inline std::string patternBytes(size_t size, uint32_t seed = 1)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 16);
    }
    return bytes;
}

/// A save thread whose fault draws are scripted; an empty script draws "no fault".
class ScriptedSaveThread : public KNApp::SaveThread {
public:
    explicit ScriptedSaveThread(std::deque<uint32_t> draws)
        : SaveThread(true)
        , FDraws(std::move(draws))
    {
    }
    ~ScriptedSaveThread() override { shutDown(); }

protected:
    uint32_t drawFault() override
    {
        if (FDraws.empty())
            return 99;
        const uint32_t draw = FDraws.front();
        FDraws.pop_front();
        return draw;
    }

private:
    std::deque<uint32_t> FDraws; // used by the save thread only once started
};

} // namespace SaveTest
