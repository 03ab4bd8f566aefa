// ContentRecognition::DefragManagerInterface.
#include "contentrecognition/src/DefragManagerInterface.h"

#include <mutex>
#include <utility>

using namespace ContentRecognition;

namespace {

// Keeps one process-wide factory behind a mutex and creates reassembly managers from it;
// installedFactory returns a bare reference, so its callers must hold the mutex.
std::mutex factoryMutex;

DefragManagerInterface::Factory& installedFactory()
{
    static DefragManagerInterface::Factory factory;
    return factory;
}

} // namespace

DefragManagerInterface::~DefragManagerInterface() = default;

void DefragManagerInterface::setFactory(Factory factory)
{
    const std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

bool DefragManagerInterface::hasFactory()
{
    const std::lock_guard lock(factoryMutex);
    return bool(installedFactory());
}

std::shared_ptr<DefragManagerInterface> DefragManagerInterface::create(Utils::DataView& source)
{
    // The factory is copied under the lock but called after its release, so it may itself call
    // hasFactory or setFactory without deadlock.
    Factory factory;
    {
        const std::lock_guard lock(factoryMutex);
        factory = installedFactory();
    }
    return factory ? factory(source) : nullptr;
}
