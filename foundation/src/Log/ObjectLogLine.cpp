// Log::ObjectLogLine.
#include "foundation/src/Log/ObjectLogLine.h"

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogDispatcher.h"
#include "foundation/src/Log/RootDispatcher.h"

using namespace Log;

ObjectLogLine::ObjectLogLine(const char* function, const char* file, int32_t line, int32_t level)
    : Loggable(function, file, line, level)
{
    FMessageStream.setf(std::ios_base::showbase);
}

ObjectLogLine::~ObjectLogLine() { dispatchIfPassing(); }

void ObjectLogLine::dispatchIfPassing() noexcept
{
    if (!enabled() || level() < minimumLevel.load(std::memory_order_relaxed))
        return;
    try {
        const std::shared_ptr<LogDispatcher> root = rootDispatcher();
        if (root && level() >= root->minimumLevel())
            root->dispatch(*this);
    } catch (...) {
        // A line that cannot be written (no memory left) must not end the program from a
        // destructor.
    }
}

ObjectLogLine& ObjectLogLine::setGlobalObject()
{
    FObjectStream << "this=[Global:]";
    return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(std::ios_base& (*manipulator)(std::ios_base&))
{
    FMessageStream << manipulator;
    return *this;
}

ObjectLogLine& ObjectLogLine::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    FMessageStream << manipulator;
    return *this;
}

std::string ObjectLogLine::controlsEscaped(std::string_view text)
{
    TextEscaper escaper(TextEscaper::emControlsOnly);
    return std::string(escaper.escape(text));
}

void ObjectLogLine::blankRule()
{
    if (FPendingBlank) {
        FPendingBlank = false;
        // Unformatted, so that a width set for the value is not spent on the blank.
        FMessageStream.put(' ');
    }
}

// An empty text leaves the pending blank for the next insertion; a text that brings its own
// blank takes the place of the pending one.
void ObjectLogLine::insertText(std::string_view text)
{
    if (FPendingBlank) {
        if (text.empty())
            return;
        FPendingBlank = false;
        if (text.front() != ' ')
            FMessageStream.put(' ');
    }
    FMessageStream << FEscaper.escape(text);
}

void ObjectLogLine::insertCharacter(char value)
{
    if (FPendingBlank) {
        FPendingBlank = false;
        if (value != ' ')
            FMessageStream.put(' ');
    }
    FMessageStream << value;
}

void ObjectLogLine::valueDone()
{
    if (FNamedValue) {
        FNamedValue = false;
        FPendingBlank = true;
    }
}
