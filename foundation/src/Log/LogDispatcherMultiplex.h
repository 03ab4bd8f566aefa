// Log::LogDispatcherMultiplex: fans each line out to several sinks, one line at a time.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Log {

class LogDispatcherMultiplex : public LogDispatcher {
public:
    /// Passes the line to every child whose minimum level it reaches, in the order they were
    /// added, all under this sink's lock (lock order: multiplexer, then child).
    void dispatch(const Loggable& line) override;
    void flush() override;
    /// The lowest level a child accepts, but not below this sink's own minimum; no child
    /// accepts nothing.
    int32_t acceptedLevel() const override;

    /// Appends the child unless the same object is already there. Adding and removing
    /// children moves Log::minimumLevel when this sink is attached to the root.
    void add(const std::shared_ptr<LogDispatcher>& child);
    /// Removes the child when it is there.
    void remove(const std::shared_ptr<LogDispatcher>& child);
    /// Puts replacement in the place of child (appends it when child is not there), calling
    /// whileHeld first under this sink's lock, while no line passes: what it hands from child
    /// to replacement is neither lost nor overtaken by a later line. whileHeld must not log.
    void replace(const std::shared_ptr<LogDispatcher>& child, const std::shared_ptr<LogDispatcher>& replacement,
        const std::function<void()>& whileHeld);

    std::size_t childCount() const;

private:
    mutable std::mutex FMutex;
    std::vector<std::shared_ptr<LogDispatcher>> FChildren;
};

} // namespace Log
