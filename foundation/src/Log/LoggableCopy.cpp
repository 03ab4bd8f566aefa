// Log::LoggableCopy.
#include "foundation/src/Log/LoggableCopy.h"

using namespace Log;

// Both texts are rendered here, while the source record still exists.
LoggableCopy::LoggableCopy(const Loggable& other)
    : Loggable(other)
    , FObjectText(other.objectText())
    , FMessageText(other.messageText())
{
}
