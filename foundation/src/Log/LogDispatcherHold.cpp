// Log::LogDispatcherHold.
#include "foundation/src/Log/LogDispatcherHold.h"

#include "foundation/src/Log/Level.h"

#include <string>
#include <vector>

using namespace Log;

namespace {

// What a held line costs beyond its texts: the copy, its control block and its slot.
constexpr std::size_t LineOverhead = 128;


// Stands at the head of a replay for the lines that were dropped, with the time of the first
// line kept so that the log stays in time order.
class DroppedNote : public Loggable {
public:
    DroppedNote(uint64_t dropped, uint64_t time)
        : Loggable("Log::LogDispatcherHold::replayTo", "LogDispatcherHold.cpp", __LINE__, lvWarning)
        , FMessage(std::to_string(dropped) + " earlier start-up lines were not kept")
    {
        setTime(time);
    }
    std::string objectText() const override { return "this=[Global:]"; }
    std::string messageText() const override { return FMessage; }

private:
    std::string FMessage;
};

} // namespace

LogDispatcherHold::LogDispatcherHold(std::size_t maxLines, std::size_t maxBytes)
    : FMaxLines(maxLines == 0 ? 1 : maxLines)
    , FMaxBytes(maxBytes)
{
}

void LogDispatcherHold::dispatch(const Loggable& line)
{
    auto copy = std::make_shared<const LoggableCopy>(line);
    const std::size_t cost = copy->objectText().size() + copy->messageText().size() + LineOverhead;
    const std::lock_guard lock(FMutex);
    FLines.push_back(Held { std::move(copy), cost });
    FBytes += cost;
    // The newest line always stays, whatever its size.
    while (FLines.size() > 1 && (FLines.size() > FMaxLines || FBytes > FMaxBytes)) {
        FBytes -= FLines.front().FCost;
        FLines.pop_front();
        ++FDropped;
    }
}

void LogDispatcherHold::send(LogDispatcher& target, const std::deque<Held>& lines, uint64_t dropped)
{
    const int32_t minimum = target.minimumLevel();
    std::vector<const Loggable*> batch;
    batch.reserve(lines.size() + 1);
    std::unique_ptr<DroppedNote> note;
    if (dropped > 0 && lvWarning >= minimum) {
        note = std::make_unique<DroppedNote>(dropped, lines.empty() ? 0 : lines.front().FLine->time());
        batch.push_back(note.get());
    }
    for (const Held& held : lines)
        if (held.FLine->level() >= minimum)
            batch.push_back(held.FLine.get());
    if (!batch.empty())
        target.dispatchBatch(batch);
}

void LogDispatcherHold::replayTo(const std::shared_ptr<LogDispatcher>& target)
{
    if (!target)
        return;
    // A snapshot of shared copies, so that the target's writing does not hold up the lines
    // that arrive meanwhile.
    std::deque<Held> lines;
    uint64_t dropped = 0;
    {
        const std::lock_guard lock(FMutex);
        lines = FLines;
        dropped = FDropped;
    }
    send(*target, lines, dropped);
}

void LogDispatcherHold::moveTo(LogDispatcher& target)
{
    std::deque<Held> lines;
    uint64_t dropped = 0;
    {
        const std::lock_guard lock(FMutex);
        lines.swap(FLines);
        dropped = FDropped;
        FBytes = 0;
        FDropped = 0;
    }
    send(target, lines, dropped);
}

std::size_t LogDispatcherHold::heldCount() const
{
    const std::lock_guard lock(FMutex);
    return FLines.size();
}

std::size_t LogDispatcherHold::heldBytes() const
{
    const std::lock_guard lock(FMutex);
    return FBytes;
}

uint64_t LogDispatcherHold::droppedCount() const
{
    const std::lock_guard lock(FMutex);
    return FDropped;
}
