// ContentRecognition::DefragContentHandler.
#include "defragmenter/src/Defragmenter/DefragContentHandler.h"

using namespace ContentRecognition;

DefragContentHandler::DefragContentHandler(DefragManager& manager)
    : FManager(manager)
{
}

DefragContentHandler::~DefragContentHandler() = default;
