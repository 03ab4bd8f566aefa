// The toolkit in tests: an Xvfb server of the test program's own on a free display, the
// toolkit initialised on it once per process and cleaned up at the end (linux/tests/
// WXTesting.cpp). Tests derive from WXTest, which skips (saying why) when no X server can be
// started. The screen is 1024x768 unless KN_TEST_SCREEN gives another ("1280x1024x24").
#pragma once

#include <gtest/gtest.h>

#include <wx/colour.h>
#include <wx/image.h>
#include <wx/log.h>

#include <functional>
#include <initializer_list>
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

// Bound on the end after a termination signal, as a session manager gives it. A program built
// with AddressSanitizer runs (and checks its heap at the end) a few times slower, and on a busy
// two-core machine has taken 18 s where it takes 1 s alone: there the bound only tells a hang
// from a slow end.
#if defined(__SANITIZE_ADDRESS__)
#define KN_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KN_TESTS_SANITIZED 1
#endif
#endif
#ifdef KN_TESTS_SANITIZED
constexpr int EndSeconds = 60;
#else
constexpr int EndSeconds = 5;
#endif

/// Starts the server and the toolkit on first use; false with the reason when not possible.
bool ensureToolkit(std::string& reason);

/// Runs the toolkit's pending events and idle processing until nothing is left.
void pump();

/// Runs a shell command with its output thrown away; true when it exits with 0.
bool runQuietly(const std::string& command);
/// True when every program is on the PATH; else false with the first missing one.
bool havePrograms(std::initializer_list<const char*> programs, std::string& missing);
/// Runs the toolkit's events until the condition holds or the seconds have passed. The
/// default bound is only what a failure costs: a loaded machine may take many seconds to map
/// and draw a window.
bool pumpUntil(const std::function<bool()>& condition, int seconds = 30);
/// From any thread, without running the toolkit: looks again every few milliseconds until the
/// condition holds or the seconds have passed. For looks that start a program (xdotool, xprop),
/// which in a tight loop would take the processor from the X server and the program under test.
bool pollUntil(const std::function<bool()>& condition, int seconds);
/// The whole test display, read by this program where the toolkit shows on it, else through
/// ImageMagick's import; not valid when both failed.
wxImage screenshot();
/// Screenshots until the condition holds on one (a minute at most); the last one.
bool screenUntil(const std::function<bool(const wxImage&)>& condition, wxImage& screen);
/// The pixel at (x, y), not valid outside the image.
wxColour pixel(const wxImage& image, int x, int y);
/// Each channel of actual within tolerance of expected's.
testing::AssertionResult near(const wxColour& actual, const wxColour& expected, int tolerance);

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
