// Utils::SingleInstanceChannel: the platform's side of Utils::SingleInstance, a marker that
// the first instance holds and a signal that later instances set.
#pragma once

#include <memory>
#include <string>

namespace Utils {

class SingleInstanceChannel {
public:
    virtual ~SingleInstanceChannel() = default;

    /// True when this process holds the marker, or when no marker could be made.
    virtual bool isFirstInstance() const = 0;

    /// Consumes every pending signal; true when there was at least one.
    virtual bool takeSignals() = 0;

    /// Sets the signal for the holder of the marker.
    virtual void signal() = 0;
};

/// The platform's channel for the two names; defined in the platform folder.
std::unique_ptr<SingleInstanceChannel> createSingleInstanceChannel(
    const std::string& markerName, const std::string& signalName);

} // namespace Utils
