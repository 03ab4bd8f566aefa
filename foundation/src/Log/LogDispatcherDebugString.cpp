// Log::LogDispatcherDebugString.
#include "foundation/src/Log/LogDispatcherDebugString.h"

#include "foundation/src/Log/DebugOutput.h"
#include "foundation/src/Log/Loggable.h"

using namespace Log;

// Joins text and newline into one string before writing, since no lock here keeps two threads'
// output apart.
void LogDispatcherDebugString::dispatch(const Loggable& line)
{
    std::string text = line.formatLine(false);
    text += '\n';
    writeDebugOutput(text);
}
