/*
 * Checks that the toolkit's log calls arrive in the program's log with the right level, text and
 * file name. A log call goes from wxLog to the installed WXLogHandler and on to the root
 * dispatcher, here one that records lines for comparison. Root dispatcher, log target, verbosity
 * and level are shared by the whole process, so install saves them before it changes them and
 * TearDown puts them back. The level table needs none of this and asks the mapping function
 * directly.
 */
#include "gui/wxutils/src/WXLogHandler.h"

#include "gui/wxutils/tests/WXTesting.h"

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/Loggable.h"
#include "foundation/src/Log/RootDispatcher.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Flattens a record to level, object, message and file, for example "1 this=[Global:] debug 7
// @WXLogHandlerTest.cpp", so one comparison covers all four and the order of the lines.
class RecordingDispatcher : public Log::LogDispatcher {
public:
    explicit RecordingDispatcher(int32_t minimumLevel)
        : Log::LogDispatcher(minimumLevel)
    {
    }
    void dispatch(const Log::Loggable& line) override
    {
        FLines.push_back(std::to_string(line.level()) + " " + line.objectText() + " " + line.messageText() + " @"
            + line.file());
    }
    void flush() override { }

    std::vector<std::string> FLines;
};

// Makes a recording root and the handler the toolkit's target for one test, and puts both back.
class WXLogHandlerTest : public testing::Test {
protected:
    void install(int32_t minimumLevel)
    {
        FSavedRoot = Log::rootDispatcher();
        FRoot = std::make_shared<RecordingDispatcher>(minimumLevel);
        Log::setRootDispatcher(FRoot);
        // SetActiveTarget hands back the previous target without deleting it, so the fixture holds
        // it until TearDown.
        FSavedTarget = wxLog::SetActiveTarget(new WXUtils::WXLogHandler);
        FSavedVerbose = wxLog::GetVerbose();
        FSavedLevel = wxLog::GetLogLevel();
        // Opens the toolkit's own filters, and the trace mask does the same for wxLogTrace. Only
        // the dispatcher's minimum level is then left to drop a record.
        wxLog::SetVerbose(true);
        wxLog::SetLogLevel(wxLOG_Max);
        wxLog::AddTraceMask("wxutils");
    }

    void TearDown() override
    {
        // A test that did not call install has nothing to put back.
        if (!FRoot)
            return;
        wxLog::RemoveTraceMask("wxutils");
        wxLog::SetLogLevel(FSavedLevel);
        wxLog::SetVerbose(FSavedVerbose);
        // Returns the handler made in install, which is no longer the target and is deleted here.
        delete wxLog::SetActiveTarget(FSavedTarget);
        Log::setRootDispatcher(FSavedRoot);
    }

    std::shared_ptr<Log::LogDispatcher> FSavedRoot;
    std::shared_ptr<RecordingDispatcher> FRoot;
    wxLog* FSavedTarget = nullptr;
    bool FSavedVerbose = false;
    wxLogLevel FSavedLevel = wxLOG_Max;
};

} // namespace

TEST_F(WXLogHandlerTest, LevelsMapOntoTheProgramLevels)
{
    const struct {
        wxLogLevel FToolkit;
        int32_t FProgram;
    } cases[] = {
        { wxLOG_FatalError, Log::lvError },
        { wxLOG_Error, Log::lvError },
        { wxLOG_Warning, Log::lvWarning },
        { wxLOG_Message, Log::lvInfo },
        { wxLOG_Status, Log::lvInfo },
        { wxLOG_Info, Log::lvInfo },
        { wxLOG_Debug, Log::lvDebug },
        { wxLOG_Trace, Log::lvTrace },
        { wxLOG_Progress, Log::lvDebug },
        { wxLOG_User, Log::lvWarning },
        { 9, Log::lvWarning },
        { 250, Log::lvWarning },
    };
    // 9 and 250 are no named toolkit levels. Like wxLOG_User they must come out as warnings and
    // not get lost.
    for (const auto& c : cases)
        EXPECT_EQ(WXUtils::WXLogHandler::programLevel(c.FToolkit), c.FProgram) << "toolkit level " << c.FToolkit;
}

// The toolkit's own log calls arrive as program lines of the global object, at the mapped
// level, with the calling file's base name; a user level arrives as a warning.
TEST_F(WXLogHandlerTest, ToolkitRecordsReachTheProgramLog)
{
    install(Log::lvTrace);
    // A letter outside ASCII shows that the text reaches the program log as UTF-8.
    wxLogWarning("disk %s is full", wxString::FromUTF8("b\xc3\xa4r"));
    wxLogDebug("debug %d", 7);
    wxLogTrace("wxutils", "traced");
    wxLogStatus("status line");
    wxLogGeneric(wxLOG_User, "user level");
    wxLog::FlushActive();
    const std::string tail = " @WXLogHandlerTest.cpp";
    EXPECT_EQ(FRoot->FLines,
        (std::vector<std::string> {
            "3 this=[Global:] disk b\xc3\xa4r is full" + tail,
            "1 this=[Global:] debug 7" + tail,
            "0 this=[Global:] (wxutils) traced" + tail,
            "2 this=[Global:] status line" + tail,
            "3 this=[Global:] user level" + tail,
        }));
}

TEST_F(WXLogHandlerTest, RecordsBelowTheMinimumLevelAreDropped)
{
    // Debug (1) and info (2) lie below warning (3), error (4) above it. The toolkit still lets all
    // of them through, so the drop happens on the program's side.
    install(Log::lvWarning);
    wxLogDebug("not wanted");
    wxLogMessage("not wanted either");
    wxLogError("kept");
    wxLog::FlushActive();
    EXPECT_EQ(FRoot->FLines, (std::vector<std::string> { "4 this=[Global:] kept @WXLogHandlerTest.cpp" }));
}
