// The toolkit in tests: an Xvfb server of the test program's own on a free display, the
// toolkit initialised on it once per process and cleaned up at the end (linux/tests/
// WXTesting.cpp). Tests derive from WXTest, which skips (saying why) when no X server can be
// started.
#pragma once

#include <gtest/gtest.h>

#include <wx/colour.h>
#include <wx/log.h>

#include <ostream>

#include <string>
#include <vector>

/// Colours in test failures as (r, g, b, a).
inline void PrintTo(const wxColour& colour, std::ostream* out)
{
    *out << "(" << int(colour.Red()) << ", " << int(colour.Green()) << ", " << int(colour.Blue()) << ", "
         << int(colour.Alpha()) << ")";
}

namespace WXTesting {

/// Starts the server and the toolkit on first use; false with the reason when not possible.
bool ensureToolkit(std::string& reason);

/// Runs the toolkit's pending events and idle processing until nothing is left.
void pump();

/// Records every toolkit log record (level and text) while it is the active target.
class RecordingLog : public wxLog {
public:
    struct Record {
        wxLogLevel FLevel;
        std::string FText;
    };
    std::vector<Record> FRecords;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        FRecords.push_back({ level, std::string(message.utf8_str()) });
    }
};

class WXTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!ensureToolkit(reason))
            GTEST_SKIP() << reason;
    }
};

} // namespace WXTesting
