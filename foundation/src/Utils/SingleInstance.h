// Utils::SingleInstance: tells the first running instance of a program from later ones and
// lets a later instance wake the first, which polls for that on its timer tick.
#pragma once

#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class SingleInstanceChannel;

class SingleInstance {
public:
    /// Decides whether this is the first instance for the id. Instances of the same user
    /// whose ids reduce alike see each other; other users' instances do not.
    explicit SingleInstance(const std::string& id);
    virtual ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Called in the first instance when later instances have signalled since the last
    /// poll (several signals give one call).
    virtual void onSignal() = 0;

    /// True also when the marker could not be made: a program that cannot tell should
    /// start rather than end as if another instance ran.
    bool isFirstInstance() const;

    /// First instance only: calls onSignal once when signals are pending.
    void poll();

    /// Later instances only: wakes the first instance.
    void signalFirstInstance();

    /// "QXSIM_" and "QXSIE_" followed by the reduced id: the names of the marker and of
    /// the signal.
    const std::string& markerName() const { return FMarkerName; }
    const std::string& signalName() const { return FSignalName; }

    /// The id's letters, digits (as the current locale classifies its bytes) and blanks.
    static std::string reduceId(const std::string& id);

    virtual void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::string FMarkerName;
    std::string FSignalName;
    std::unique_ptr<SingleInstanceChannel> FChannel;
};

} // namespace Utils
