#include "gui/wxutils/src/WXLogHandler.h"

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/ObjectLogLine.h"

#include <cstring>

namespace WXUtils {

int32_t WXLogHandler::programLevel(wxLogLevel level)
{
    switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error:
        return Log::lvError;
    case wxLOG_Warning:
        return Log::lvWarning;
    case wxLOG_Message:
    case wxLOG_Status:
    case wxLOG_Info:
        return Log::lvInfo;
    case wxLOG_Debug:
    case wxLOG_Progress:
        return Log::lvDebug;
    case wxLOG_Trace:
        return Log::lvTrace;
    default:
        return Log::lvWarning;
    }
}

void WXLogHandler::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    const int32_t mapped = programLevel(level);
    if (!Log::isLevelEnabled(mapped))
        return;
    // The record's texts are the toolkit's __FILE__ and function literals, so they outlive the
    // line; the log shows base names like our own sites do.
    const char* file = info.filename ? info.filename : "";
    if (const char* slash = std::strrchr(file, '/'))
        file = slash + 1;
    Log::ObjectLogLine line(info.func ? info.func : "", file, info.line, mapped);
    line.setGlobalObject();
    line << std::string(message.utf8_str());
}

} // namespace WXUtils
