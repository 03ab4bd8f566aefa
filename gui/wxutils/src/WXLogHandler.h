// WXUtils::WXLogHandler: the toolkit's active log target once the GUI controller is up; every
// record of the window library goes into the program log instead of a message box.
#pragma once

#include <wx/log.h>

#include <cstdint>

namespace WXUtils {

class WXLogHandler : public wxLog {
public:
    WXLogHandler() = default;

    /// The program log level of a toolkit level; user levels (100 and up) count as warnings.
    static int32_t programLevel(wxLogLevel level);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;
};

} // namespace WXUtils
