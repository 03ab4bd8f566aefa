// ContentRecognition::DefragReassembly.
#include "defragmenter/src/Defragmenter/DefragReassembly.h"

#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "defragmenter/src/Defragmenter/Jpeg/DefragContentHandlerJpeg.h"
#include "defragmenter/src/Defragmenter/QuickTime/DefragContentHandlerQuickTime.h"

using namespace ContentRecognition;

// Builds the manager for one source view and plugs that construction into the content scan. Once
// registered, the factory calls createManager for the view it is given; unregistering sets the
// factory to null.
std::shared_ptr<DefragManager> DefragReassembly::createManager(Utils::DataView& source)
{
    auto manager = std::make_shared<DefragManager>(source);
    // The manager comes first because both handlers are constructed from a reference to it.
    // Swapping the two addHandler calls would change which format wins a shared header position.
    manager->addHandler(std::make_shared<QuickTime::DefragContentHandlerQuickTime>(*manager),
        QuickTime::DefragContentHandlerQuickTime::DefaultMaxFileSize);
    manager->addHandler(std::make_shared<Jpeg::DefragContentHandlerJpeg>(*manager),
        Jpeg::DefragContentHandlerJpeg::DefaultMaxFileSize);
    return manager;
}

void DefragReassembly::registerReassembly()
{
    DefragManagerInterface::setFactory(
        [](Utils::DataView& source) -> std::shared_ptr<DefragManagerInterface> { return createManager(source); });
}

void DefragReassembly::unregisterReassembly()
{
    DefragManagerInterface::setFactory(nullptr);
}
