// Utils::SingleInstance: names and the first/later-instance rules; the marker and the
// signal are the platform's (Utils::SingleInstanceChannel).
#include "foundation/src/Utils/SingleInstance.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/SingleInstanceChannel.h"

#include <cctype>

using namespace Utils;

std::string SingleInstance::reduceId(const std::string& id)
{
    std::string reduced;
    for (char c : id) {
        // "My-App 2.0" becomes "MyApp 20". The cast matters because isalnum is undefined for
        // negative values, which bytes above 0x7F have where char is signed.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ')
            reduced += c;
    }
    return reduced;
}

// The channel is built from the two names, so they must stay declared before it in the class.
SingleInstance::SingleInstance(const std::string& id)
    : FMarkerName("QXSIM_" + reduceId(id))
    , FSignalName("QXSIE_" + reduceId(id))
    , FChannel(createSingleInstanceChannel(FMarkerName, FSignalName))
{
}

// Defined here because destroying the unique_ptr needs the complete channel type.
SingleInstance::~SingleInstance() = default;

bool SingleInstance::isFirstInstance() const { return FChannel->isFirstInstance(); }

void SingleInstance::poll()
{
    // takeSignals consumes what it finds, so the first-instance test must come before it.
    if (FChannel->isFirstInstance() && FChannel->takeSignals())
        onSignal();
}

void SingleInstance::signalFirstInstance()
{
    if (!FChannel->isFirstInstance())
        FChannel->signal();
}

void SingleInstance::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FMarkerName", FMarkerName)
        .member("FSignalName", FSignalName)
        .member("FFirstInstance", isFirstInstance());
}
