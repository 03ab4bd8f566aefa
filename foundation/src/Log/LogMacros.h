// The log-site macros. A site whose level is below Log::minimumLevel costs one compare and
// builds nothing; otherwise it builds a Log::ObjectLogLine with the enclosing function's
// qualified name, the source file's base name and the line, sets the object part, and the
// line is dispatched at the end of the statement:
//
//     LOG_WARNING(this) << "bytes per sector " << bytesPerSector << " not a power of two";
//     LOG_DEBUG(this) << "Recognized " << Log::fieldName("Size") << size;
//     LOG_ERROR_GLOBAL() << "Could not load OEM";          // outside any object: this=[Global:]
//     LOG_AT(level, this) << ...;                           // a level known only at run time
#pragma once

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/ObjectLogLine.h"
#include "foundation/src/Log/SiteText.h"

namespace Log::Internal {

// Turns the whole insertion chain into a void expression; '&' binds after every '<<'.
struct LineEnd {
    void operator&(const ObjectLogLine&) const { }
};

} // namespace Log::Internal

/// A line with explicit function and file texts (both must be static), for sites whose texts
/// are fixed elsewhere. The object part is left to the caller.
#define LOG_LINE_AT(level, functionText, fileText)                                                           \
    !::Log::isLevelEnabled(level)                                                                            \
        ? (void)0                                                                                            \
        : ::Log::Internal::LineEnd() & ::Log::ObjectLogLine(functionText, fileText, __LINE__, level)

/// A line for `object` (a pointer such as `this`, or a reference) at a run-time level.
#define LOG_AT(level, object) LOG_LINE_AT(level, KN_LOG_FUNCTION, KN_LOG_FILE).setObject(object)
/// A line outside any object ("this=[Global:]") at a run-time level.
#define LOG_AT_GLOBAL(level) LOG_LINE_AT(level, KN_LOG_FUNCTION, KN_LOG_FILE).setGlobalObject()

#define LOG_TRACE(object) LOG_AT(::Log::lvTrace, object)
#define LOG_DEBUG(object) LOG_AT(::Log::lvDebug, object)
#define LOG_INFO(object) LOG_AT(::Log::lvInfo, object)
#define LOG_WARNING(object) LOG_AT(::Log::lvWarning, object)
#define LOG_ERROR(object) LOG_AT(::Log::lvError, object)

#define LOG_TRACE_GLOBAL() LOG_AT_GLOBAL(::Log::lvTrace)
#define LOG_DEBUG_GLOBAL() LOG_AT_GLOBAL(::Log::lvDebug)
#define LOG_INFO_GLOBAL() LOG_AT_GLOBAL(::Log::lvInfo)
#define LOG_WARNING_GLOBAL() LOG_AT_GLOBAL(::Log::lvWarning)
#define LOG_ERROR_GLOBAL() LOG_AT_GLOBAL(::Log::lvError)
