// The fixture of the KN5 program tests: an own program folder (the program, its OEM file as
// the test changes it, the translations), the program started with its window list written
// after every page switch and dialog (KN5_UI_DUMP), that list read back, and xdotool clicks.
#pragma once

#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Variant.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/Files/File.h"
#include "foundation/linux/tests/SanitizerReports.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/src/MessageWindow.h"
#include "gui/src/WindowTreeDump.h"
#include "gui/wxutils/tests/WXTesting.h"

#include <wx/gdicmn.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace KN5Testing {

namespace fs = std::filesystem;

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// One line of the program's window list.
struct Shown {
    int FDepth = 0;
    std::string FClass;
    int FId = 0;
    std::string FName;
    std::string FLabel;
    wxRect FRect;
    bool FEnabled = false;
    bool FOnScreen = false;
    /// The size its text needs (-1 by -1 for a window without text); for a list row, the
    /// columns whose text is cut ("-" for none).
    wxSize FNeed { -1, -1 };
    std::string FCut = "-";
    /// Whether it has the keyboard.
    bool FFocused = false;
};

struct Dump {
    int FNumber = 0;
    std::vector<Shown> FWindows;

    const Shown* find(int id) const
    {
        for (const Shown& window : FWindows)
            if (window.FId == id)
                return &window;
        return nullptr;
    }
    /// The window with the keyboard; none while no window of the program has it.
    const Shown* focused() const
    {
        for (const Shown& window : FWindows)
            if (window.FFocused)
                return &window;
        return nullptr;
    }
    int count(int id) const
    {
        int n = 0;
        for (const Shown& window : FWindows)
            n += window.FId == id && window.FDepth == 0;
        return n;
    }
};

inline bool readDump(const std::string& path, Dump& dump)
{
    std::istringstream lines(fileText(path));
    std::string line;
    if (!std::getline(lines, line) || line.rfind("dump ", 0) != 0)
        return false;
    dump = Dump();
    dump.FNumber = std::stoi(line.substr(5));
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() != 13)
            return false;
        Shown window;
        window.FDepth = std::stoi(fields[0]);
        window.FClass = fields[1];
        window.FId = std::stoi(fields[2]);
        window.FName = fields[3];
        window.FLabel = fields[4];
        window.FRect
            = wxRect(std::stoi(fields[5]), std::stoi(fields[6]), std::stoi(fields[7]), std::stoi(fields[8]));
        window.FEnabled = fields[9] == "1";
        window.FOnScreen = fields[10] == "1";
        window.FFocused = fields[12] == "1";
        if (window.FClass == "ListRow")
            window.FCut = fields[11];
        else if (const size_t x = fields[11].find('x'); x != std::string::npos)
            window.FNeed = wxSize(std::stoi(fields[11].substr(0, x)), std::stoi(fields[11].substr(x + 1)));
        dump.FWindows.push_back(window);
    }
    return true;
}

/// A shell word: the text in single quotes.
inline std::string shellWord(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

/// The pattern, for xdotool's search, of a window named exactly the text.
inline std::string wholeName(const std::string& text)
{
    std::string pattern = "^";
    for (const char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

/// What a shell command writes on its standard output.
inline std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

/// Wakes a wait when files appear, are written, renamed or removed in the folders it watches:
/// the program and the tools it starts tell the test their state through files.
class FolderWatch {
public:
    FolderWatch()
        : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~FolderWatch()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return FFd >= 0; }

    /// The folder itself: new, finished and renamed files.
    void add(const std::string& folder)
    {
        ::inotify_add_watch(FFd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    }

    /// The folder and every folder below it, also those made later, with writes to open files
    /// too (a log that grows).
    void addTree(const std::string& folder)
    {
        FTrees.push_back(folder);
        watchTree(folder);
    }

    /// Throws the events seen away, watching the folders made meanwhile: what they announced is
    /// read afresh by the condition after this.
    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        while (::read(FFd, buffer, sizeof buffer) > 0) { }
        for (const std::string& tree : FTrees)
            watchTree(tree);
    }

    /// Waits until an event comes or the milliseconds have passed.
    void wait(int milliseconds) const
    {
        pollfd event { FFd, POLLIN, 0 };
        ::poll(&event, 1, milliseconds);
    }

private:
    int FFd;
    std::vector<std::string> FTrees;

    void watchTree(const std::string& folder)
    {
        constexpr uint32_t mask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MODIFY;
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            return;
        ::inotify_add_watch(FFd, folder.c_str(), mask);
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory(error))
                ::inotify_add_watch(FFd, it->path().c_str(), mask);
    }
};

inline std::string centre(const wxRect& rect)
{
    return std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + rect.height / 2);
}

/// The name of a test parameter that says whether a window manager frames the program.
inline std::string windowManagerName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "UnderOpenbox" : "WithoutWindowManager";
}

// Ids of the main window and the pages.
constexpr int MessageWindowId = 10034;
constexpr int CancelButtonId = 30001;
constexpr int PreviousId = 10011;
constexpr int NextId = 10012;
constexpr int HelpId = 10010;
constexpr int TSLId = 10015;
constexpr int ButtonImageId = 10201;
constexpr int BrandGridId = 10205;
constexpr int OpenFileId = 10403;
const int PageIds[] = { 10100, 10200, 10400, 10300, 10500, 10600, 10700 };

constexpr int FrameId = 10000;
constexpr int StartPictureId = 11200;
constexpr int TopAreaId = 10002;
constexpr int HeaderAreaId = 10003;
constexpr int PageAreaId = 10005;
constexpr int FooterAreaId = 10007;
// The least size of each page, as the program gives them.
const wxSize PageSizes[] = { { 400, 300 }, { 400, 300 }, { 400, 300 }, { 760, 400 }, { 400, 300 },
    { 400, 400 }, { 400, 300 } };

inline std::string describe(const Shown& window)
{
    std::ostringstream text;
    text << window.FClass << " " << window.FId << " \"" << window.FLabel << "\" at " << window.FRect.x << ","
         << window.FRect.y << " " << window.FRect.width << "x" << window.FRect.height;
    return text.str();
}

/// The main window's bands on the page shown: the top, header and footer bands no taller than
/// bounds that leave the page its room, the page filling the page area at its least size, Next
/// and every other window of the frame inside it, every text at least as large as it needs,
/// every list row's columns wide enough for their texts.
inline testing::AssertionResult laidOut(const Dump& dump, int page, bool texts = true)
{
    std::ostringstream problems;
    const Shown* frame = dump.find(FrameId);
    const Shown* shownPage = dump.find(PageIds[page]);
    if (!frame || !shownPage)
        return testing::AssertionFailure() << "no main window or no page " << page;
    const auto band = [&](int id, const char* name, int most) {
        const Shown* area = dump.find(id);
        if (!area)
            problems << "\n  no " << name;
        else if (area->FRect.height > most || area->FRect.width < frame->FRect.width - 4)
            problems << "\n  " << name << " " << area->FRect.width << "x" << area->FRect.height << " (at most "
                     << most << " high, the frame's width)";
    };
    band(TopAreaId, "top band", 110);
    band(HeaderAreaId, "header band", 110);
    band(FooterAreaId, "footer band", 110);
    if (const Shown* area = dump.find(PageAreaId)) {
        if (!area->FRect.Contains(shownPage->FRect) || shownPage->FRect.width < area->FRect.width - 2
            || shownPage->FRect.height < area->FRect.height - 2)
            problems << "\n  the page " << describe(*shownPage) << " does not fill its area "
                     << describe(*area);
    } else {
        problems << "\n  no page area";
    }
    if (shownPage->FRect.width < PageSizes[page].x || shownPage->FRect.height < PageSizes[page].y)
        problems << "\n  the page is smaller than " << PageSizes[page].x << "x" << PageSizes[page].y << ": "
                 << describe(*shownPage);
    // Clicks reach only what is on the screen.
    if (!wxRect(wxGetDisplaySize()).Contains(frame->FRect))
        problems << "\n  the window is not wholly on the screen";
    if (const Shown* next = dump.find(NextId); !next || !frame->FRect.Contains(next->FRect))
        problems << "\n  Next is not inside the window";
    bool inFrame = false;
    for (const Shown& window : dump.FWindows) {
        if (window.FDepth == 0)
            inFrame = window.FId == FrameId;
        if (!inFrame || window.FDepth == 0 || !window.FOnScreen)
            continue;
        if (window.FClass != "GridRow" && window.FClass != "ListRow"
            && !frame->FRect.Contains(window.FRect.GetTopLeft()))
            problems << "\n  outside the window: " << describe(window);
        if (texts && window.FClass == "ListRow" && window.FCut != "-")
            problems << "\n  columns " << window.FCut << " cut in " << describe(window);
        if (texts && window.FNeed.x >= 0 && !window.FLabel.empty()
            && (window.FRect.width < window.FNeed.x || window.FRect.height < window.FNeed.y))
            problems << "\n  text needs " << window.FNeed.x << "x" << window.FNeed.y << ": " << describe(window);
    }
    if (problems.str().empty())
        return testing::AssertionSuccess();
    problems << "\n  where:";
    for (const int id : { FrameId, TopAreaId, HeaderAreaId, PageAreaId, FooterAreaId })
        if (const Shown* window = dump.find(id))
            problems << "\n    " << describe(*window);
    return testing::AssertionFailure() << "page " << page << ":" << problems.str();
}

/// The names in a text that only the program knows: a result code's name ("resNotFound"), a
/// device's identifier ("PD:virtual/block/loop0"), a file type's short name made of joined
/// words or a variant ("JFIFJPEG", "OLEStream"), where the user knows the type by another.
inline std::vector<std::string> internalNames(const std::string& text)
{
    static const std::regex codes(R"((^|[^A-Za-z])(res[A-Z][A-Za-z]+|(PD|LD):[^ ]*))");
    static const std::vector<std::string> typeCodes = [] {
        std::vector<std::string> names;
        for (uint32_t code = 0; code < uint32_t(FileInf::ftNone); ++code) {
            const std::string name = FileInf::fileTypeName(FileInf::EFileType(code));
            const bool variant = name.size() > 4 && name.compare(name.size() - 4, 4, "JPEG") == 0;
            bool joined = false;
            for (size_t i = 1; i + 1 < name.size(); ++i)
                joined = joined || (std::isupper((unsigned char)name[i]) && std::islower((unsigned char)name[i + 1]));
            if (variant || joined)
                names.push_back(name);
        }
        return names;
    }();
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), codes); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[2]);
    for (const std::string& name : typeCodes)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
            if ((at == 0 || !std::isalnum((unsigned char)text[at - 1]))
                && (at + name.size() == text.size() || !std::isalnum((unsigned char)text[at + name.size()])))
                found.push_back(name);
    return found;
}

/// Every text shown, on every window of the list and every row of its lists, in the words of
/// the user: no internal name (a grid row's key is not shown: its renderer draws the row).
inline testing::AssertionResult plainTexts(const Dump& dump)
{
    std::ostringstream problems;
    for (const Shown& window : dump.FWindows) {
        // A list's rows count also out of view: the user scrolls to them.
        if ((!window.FOnScreen && window.FClass != "ListRow") || window.FClass == "GridRow")
            continue;
        // The list writes its columns apart with an escaped tab.
        std::string text = window.FLabel;
        for (size_t at = 0; (at = text.find("\\t", at)) != std::string::npos;)
            text.replace(at, 2, "\t");
        for (const std::string& name : internalNames(text))
            problems << "\n  " << name << " in " << describe(window);
    }
    if (problems.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "internal names shown:" << problems.str();
}

/// Relative luminance of a colour (sRGB).
inline double luminance(const wxColour& colour)
{
    const auto channel = [](unsigned char value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.Red()) + 0.7152 * channel(colour.Green()) + 0.0722 * channel(colour.Blue());
}

inline double contrast(const wxColour& a, const wxColour& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The contrast of a text on screen: its background is the commonest colour of its place, its
/// ink the pixel farthest from that.
inline double textContrast(const wxImage& screen, const wxRect& place)
{
    std::map<unsigned long, int> counts;
    for (int y = place.y; y < place.GetBottom(); ++y)
        for (int x = place.x; x < place.GetRight(); ++x)
            if (const wxColour c = WXTesting::pixel(screen, x, y); c.IsOk())
                ++counts[c.GetRGB()];
    if (counts.empty())
        return 0;
    const auto commonest = std::max_element(
        counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    wxColour background;
    background.SetRGB(wxUint32(commonest->first));
    double best = 1;
    for (const auto& [rgb, count] : counts) {
        wxColour ink;
        ink.SetRGB(wxUint32(rgb));
        best = std::max(best, contrast(ink, background));
    }
    return best;
}

/// Every text of every shown window, the main window's and those of its messages, questions
/// and dialogs, readable against what is drawn behind it: a contrast of at least 4.5:1 between
/// its ink and its background on screen (a check box without its box). Disabled texts of an
/// enabled window (faded captions of disabled buttons) are not probed. A window's texts under
/// a window shown after it are not probed. Only the top-level windows with that id when given.
inline testing::AssertionResult readable(const Dump& dump, const wxImage& screen, int only = 0)
{
    std::ostringstream problems;
    std::vector<wxRect> tops; // the top-level windows, in the list's order
    for (const Shown& window : dump.FWindows)
        if (window.FDepth == 0 && window.FOnScreen)
            tops.push_back(window.FRect);
    int top = -1;
    bool shown = false;
    bool topEnabled = true;
    for (const Shown& window : dump.FWindows) {
        if (window.FDepth == 0) {
            top += window.FOnScreen ? 1 : 0;
            topEnabled = window.FEnabled;
            // The start picture is a picture: its texts are painted over by it.
            shown = window.FOnScreen && window.FId != StartPictureId && (only == 0 || window.FId == only);
            continue;
        }
        if (!shown || !window.FOnScreen || window.FLabel.empty() || window.FNeed.x <= 0)
            continue;
        // The caption of a disabled button is faded on purpose; a window merely disabled behind
        // a modal dialog is still read.
        if (!window.FEnabled && topEnabled)
            continue;
        wxRect place = window.FRect;
        if (window.FClass == "wxCheckBox") {
            place.x += place.height + 4;
            place.width -= place.height + 4;
        }
        // Only what is on the screen can be probed.
        if (place.width <= 0 || place.height <= 0 || !wxRect(screen.GetSize()).Contains(place))
            continue;
        bool covered = false;
        for (size_t later = size_t(top) + 1; later < tops.size(); ++later)
            covered = covered || tops[later].Intersects(place);
        if (covered)
            continue;
        if (const double ratio = textContrast(screen, place); ratio < 4.5)
            problems << "\n  contrast " << ratio << ": " << describe(window);
    }
    if (problems.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "texts hard to read:" << problems.str();
}

/// Every shown window besides the main window and the start picture (messages, questions,
/// dialogs) whole: each text, button label included, at least as large as it needs and inside
/// its window. Only the windows with that id when given.
inline testing::AssertionResult dialogsWhole(const Dump& dump, int only = 0)
{
    std::ostringstream problems;
    const Shown* dialog = nullptr;
    for (const Shown& window : dump.FWindows) {
        if (window.FDepth == 0) {
            dialog = window.FOnScreen && window.FId != FrameId && window.FId != StartPictureId && (only == 0 || window.FId == only)
                ? &window
                : nullptr;
            continue;
        }
        if (!dialog || !window.FOnScreen || window.FLabel.empty() || window.FNeed.x < 0)
            continue;
        if (window.FRect.width < window.FNeed.x || window.FRect.height < window.FNeed.y)
            problems << "\n  text needs " << window.FNeed.x << "x" << window.FNeed.y << ": " << describe(window);
        if (!dialog->FRect.Contains(window.FRect))
            problems << "\n  outside " << describe(*dialog) << ": " << describe(window);
    }
    if (problems.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "windows not whole:" << problems.str();
}

/// For a test that shows a dialog in its own process: the window list written there and read
/// back, the dialog of that id whole and its texts readable on the screen.
inline testing::AssertionResult dialogHolds(const std::string& path, int id)
{
    Dump dump;
    if (!WindowTreeDump::write(path) || !readDump(path, dump))
        return testing::AssertionFailure() << "no window list in " << path;
    if (testing::AssertionResult whole = dialogsWhole(dump, id); !whole)
        return whole;
    wxImage screen;
    if (WXTesting::screenUntil([&](const wxImage& shot) { return bool(readable(dump, shot, id)); }, screen))
        return testing::AssertionSuccess();
    return readable(dump, screen, id);
}

class KN5ProgramTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    std::string FProgramFolder = FScratch / "bin";
    std::string FDump = FScratch / "dump.txt";
    std::string FErrors = FScratch / "stderr.txt";
    ScopedEnvironment FHome { "HOME", FScratch / "home" };
    ScopedEnvironment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    ScopedEnvironment FData { "XDG_DATA_HOME", FScratch / "data" };
    ScopedEnvironment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
    ScopedEnvironment FDumpFile { "KN5_UI_DUMP", FScratch / "dump.txt" };
    ScopedEnvironment FBrowser { "BROWSER", FScratch / "browser" };
    // fontconfig keeps its caches for the life of the process; in a sanitizer build they
    // would count as leaks of the program.
    ScopedEnvironment FLeaks { "LSAN_OPTIONS", "suppressions=" + (FScratch / "lsan.txt") };
    pid_t FChild = -1;
    bool FScreenshotKept = false;
    // Libraries preloaded into every program started, besides the one without disc recording.
    std::vector<std::string> FPreloaded;

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "xwininfo", "xprop" }, missing))
            GTEST_SKIP() << missing << " is not installed";
        fs::create_directories(FScratch / "run");
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(FScratch / "home");
        std::ofstream(FScratch / "lsan.txt") << "leak:libfontconfig.so\n"
                                             // the file chooser's search and recent-files helpers
                                             << "leak:libgio-2.0.so\n"
                                             // a string of the chooser's, its callers past glib unknown
                                             << "leak:libglib-2.0.so\n";
        // The browser of the desktop's opener: it notes what it was asked to open.
        std::ofstream(FScratch / "browser")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (FScratch / "opened.txt") << "'\n";
        fs::permissions(FScratch / "browser", fs::perms::owner_all);
    }

    std::unique_ptr<AppGUITesting::WindowManager> FWindowManager;

    /// openbox frames the program's windows from here on, as a user's desktop would: windows
    /// get their sizes some time after they are shown, not at once as without one; unless told
    /// otherwise, the main window in the top left corner, where the whole of it is on the small
    /// test screen. Skipped (saying why) where openbox is not installed.
    void useWindowManager(bool inCorner = true)
    {
        if (const std::string reason = AppGUITesting::startWindowManager(true, FWindowManager, {}, inCorner);
            !reason.empty())
            GTEST_SKIP() << reason;
    }

    /// The page as the window list and the screen show it: laid out, its texts readable. The
    /// screen is shot again (a bounded number of times) while the paint may still be coming.
    void checkPage(const Dump& dump, int page, bool texts = true)
    {
        const bool failedBefore = HasFailure();
        EXPECT_TRUE(laidOut(dump, page, texts));
        if (texts) {
            wxImage screen;
            if (!WXTesting::screenUntil([&](const wxImage& shot) { return bool(readable(dump, shot)); }, screen))
                EXPECT_TRUE(readable(dump, screen));
        }
        if (HasFailure() && !failedBefore)
            keepScreenshot("page" + std::to_string(page));
    }

    /// The screen as the failure left it, kept for whoever reads the report (once a test,
    /// unless named apart by the suffix).
    void keepScreenshot(const std::string& suffix = std::string())
    {
        if (suffix.empty() && FScreenshotKept)
            return;
        FScreenshotKept = true;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + (suffix.empty() ? "" : "." + suffix);
        std::replace(name.begin(), name.end(), '/', '_');
        const char* folder = std::getenv("KN_TEST_SCREENSHOTS");
        const std::string path = (fs::path(folder && *folder ? folder : testing::TempDir()) / (name + ".png")).string();
        if (const wxImage shot = WXTesting::screenshot();
            shot.IsOk() && shot.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
            std::fprintf(stderr, "The screen at the failure: %s\n", path.c_str());
    }

    void TearDown() override
    {
        if (HasFailure())
            keepScreenshot();
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            while (::waitpid(FChild, nullptr, 0) < 0 && errno == EINTR) { }
        }
        // While the program copied into the scratch folder is there to read its stacks from.
        EXPECT_TRUE(SanitizerReports::none());
    }

    /// The program folder: the program, its OEM file changed by the function, and the
    /// translations (their source changed line by line by the table, "ID = text").
    void makeProgramFolder(const std::function<void(OEM::Group&)>& change = {},
        const std::function<std::string(const std::string& id, const std::string& text)>& translate = {},
        const std::string& program = KN5_PROGRAM)
    {
        fs::create_directories(FProgramFolder + "/lng");
        fs::copy_file(program, FProgramFolder + "/KN5", fs::copy_options::overwrite_existing);
        OEM::File oem;
        Files::File in(KN5_OEM_FILE);
        ASSERT_TRUE(in.open(false));
        ASSERT_TRUE(oem.read(in));
        if (change)
            change(oem.root());
        Files::File out(FProgramFolder + "/KN5.OEM");
        ASSERT_TRUE(out.create(false));
        ASSERT_TRUE(oem.write(out));
        const std::string built = fs::path(KN5_OEM_FILE).parent_path() / "lng";
        fs::copy_file(built + "/functions.lua", FProgramFolder + "/lng/functions.lua");
        if (!translate) {
            fs::copy_file(built + "/en.lng", FProgramFolder + "/lng/en.lng");
            return;
        }
        std::istringstream lines(fileText(std::string(TEST_SOURCE_ROOT) + "/application/lng/en.txt"));
        std::ostringstream edited;
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find(" = ");
            if (line.empty() || line[0] == '#' || equals == std::string::npos) {
                edited << line << "\n";
                continue;
            }
            const std::string id = line.substr(0, equals);
            edited << id << " = " << translate(id, line.substr(equals + 3)) << "\n";
        }
        std::ofstream(FScratch / "en.txt") << edited.str();
        ASSERT_EQ(run({ LNG_COMPILE_PROGRAM, FScratch / "en.txt", FProgramFolder + "/lng" }), 0);
    }

    /// Starts the program; its standard error goes to FErrors. Unless the test asks for disc
    /// recording, libburn cannot start in it, so the program warns that discs cannot be burned.
    /// A wrapper (strace, for one) runs the program when given: its arguments come first.
    pid_t start(bool discRecording = false, const std::vector<std::string>& wrapper = {})
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view(*entry).substr(0, 11) != "LD_PRELOAD=")
                variables.emplace_back(*entry);
        std::vector<std::string> preloaded = FPreloaded;
        if (!discRecording)
            preloaded.push_back(NO_DISC_RECORDING_LIBRARY);
        if (!preloaded.empty()) {
            std::string preload = "LD_PRELOAD=";
            for (const std::string& library : preloaded)
                preload += (preload.back() == '=' ? "" : ":") + library;
            variables.push_back(preload);
        }
        std::vector<char*> environment;
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, FErrors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> arguments = wrapper;
        arguments.push_back(FProgramFolder + "/KN5");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(failed, 0);
        return pid;
    }

    static int run(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        std::vector<std::string> copy = arguments;
        for (std::string& argument : copy)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// The exit code of the child (-1 when it did not exit by itself within the seconds). The
    /// wait sleeps until the child ends.
    int exitCode(pid_t& pid, int seconds = 60)
    {
        int status = 0;
        pid_t done = 0;
        const auto ended = [&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; };
        const int process = int(::syscall(SYS_pidfd_open, pid, 0));
        if (process >= 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!ended()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                pollfd event { process, POLLIN, 0 };
                ::poll(&event, 1, int(left.count()));
            }
            ::close(process);
        } else {
            WXTesting::pumpUntil(ended, seconds);
        }
        if (done != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// Waits until the condition holds, at most the seconds, waking whenever a file changes in
    /// the folder (the scratch folder unless given) or anywhere below the trees: never spinning
    /// beside the program, whose processor it would share.
    bool waitFor(const std::function<bool()>& condition, int seconds,
        std::initializer_list<std::string> trees = {}, const std::string& folder = std::string())
    {
        FolderWatch watch;
        if (!watch.ok())
            return WXTesting::pumpUntil(condition, seconds);
        watch.add(folder.empty() ? FScratch.path().string() : folder);
        for (const std::string& tree : trees)
            watch.addTree(tree);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            watch.drain();
            if (condition())
                return true;
            WXTesting::pump();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            watch.wait(int(left.count()));
        }
    }

    /// The first window list, newer than after, that satisfies the condition.
    /// Every window list a test acts on says nothing in internal names.
    bool waitForDump(Dump& dump, const std::function<bool(const Dump&)>& condition, int after = 0, int seconds = 60)
    {
        const bool found = waitFor(
            [&] { return readDump(FDump, dump) && dump.FNumber > after && condition(dump); }, seconds);
        if (found)
            EXPECT_TRUE(plainTexts(dump)) << "window list " << dump.FNumber;
        return found;
    }

    static bool click(const wxRect& rect)
    {
        return WXTesting::runQuietly("xdotool mousemove " + centre(rect) + " click 1");
    }

    /// Starts the program and answers its recording warning with Cancel.
    void startPastTheWarning(Dump& dump)
    {
        FChild = start();
        const auto warned = [](const Dump& d) { return d.find(CancelButtonId) && d.find(PageIds[0]); };
        ASSERT_TRUE(waitForDump(dump, warned)) << fileText(FErrors);
        ASSERT_EQ(dump.count(MessageWindowId), 1);
        // A list written as the warning was shown can hold where it was before the window
        // manager placed it (at -1,-20 under openbox, its texts already in the middle); the
        // move brings a newer list.
        if (!dialogsWhole(dump)) {
            (void)waitForDump(dump, [&](const Dump& d) { return warned(d) && dialogsWhole(d); },
                dump.FNumber, 20);
            ASSERT_EQ(dump.count(MessageWindowId), 1) << fileText(FDump);
        }
        EXPECT_TRUE(dialogsWhole(dump));
        dismissTheWarning(dump);
    }

    /// Answers the recording warning of the window list with Cancel.
    void dismissTheWarning(Dump& dump)
    {
        ASSERT_NE(dump.find(CancelButtonId), nullptr);
        ASSERT_NE(dump.find(MessageWindowId), nullptr);
        const std::string title = dump.find(MessageWindowId)->FLabel;
        const int seen = dump.FNumber;
        bool gone = false;
        for (int attempt = 0; attempt < 6 && !gone; ++attempt) {
            // The main window, mapped after the message, may cover it where both are placed alike.
            WXTesting::runQuietly("xdotool search --name " + shellWord(wholeName(title)) + " windowraise");
            if (!clickWhereItIsNow(dump, CancelButtonId)) {
                // Gone after the last wait for it.
                gone = !dump.find(MessageWindowId);
                break;
            }
            gone = waitForDump(dump, [](const Dump& d) { return !d.find(MessageWindowId); }, seen, 10);
        }
        ASSERT_TRUE(gone) << "the recording warning stays after Cancel";
    }

    /// Clicks the window where the newest list places it; whether it was there.
    bool clickWhereItIsNow(Dump& dump, int id)
    {
        // A page's wrapped texts can settle after the list that showed the page was written:
        // a newer list, once there is one, names the place the window has now.
        if (Dump newest; readDump(FDump, newest) && newest.FNumber > dump.FNumber)
            dump = newest;
        // Under a window manager the start picture stays on top of every window for its two
        // seconds, and a click on a window it covers reaches the picture. Its hiding brings a
        // newer list.
        const auto covered = [id](const Dump& d) {
            const Shown* picture = d.find(StartPictureId);
            const Shown* window = d.find(id);
            return picture && window && picture->FOnScreen && picture->FRect.Intersects(window->FRect);
        };
        if (FWindowManager && covered(dump))
            (void)waitForDump(dump, [&](const Dump& d) { return !covered(d); }, dump.FNumber, 30);
        const Shown* window = dump.find(id);
        return window && click(window->FRect);
    }

    /// The first window whose name matches, once there is one; empty after `seconds` without.
    /// xdotool's own wait gives up at the first window that goes while it looks.
    std::string windowId(const std::string& title, int seconds = 60)
    {
        std::string found;
        const bool shown = WXTesting::pumpUntil([&] {
            found = output("xdotool search --name '" + title + "' 2>/dev/null");
            return !found.empty() && found.find_first_not_of("0123456789\n") == std::string::npos;
        }, seconds);
        return shown ? found.substr(0, found.find('\n')) : std::string();
    }

    /// Whether the server has the keyboard in the window of that id. A window list names the focus
    /// that the program gave; the keys go where the server has it, which a window gets on the
    /// server's time (from the window manager, where one runs), after that list. Under a window
    /// manager the toolkit takes it on a child of the window.
    static bool serverHasKeys(const std::string& window)
    {
        const unsigned long wanted = std::strtoul(window.c_str(), nullptr, 10);
        const unsigned long focus
            = std::strtoul(output("xdotool getwindowfocus -f 2>/dev/null").c_str(), nullptr, 10);
        if (focus == 0 || focus == wanted)
            return focus != 0;
        const std::string tree = output("xwininfo -tree -id " + std::to_string(focus) + " 2>/dev/null");
        const size_t parent = tree.find("Parent window id: ");
        return parent != std::string::npos && std::strtoul(tree.c_str() + parent + 18, nullptr, 16) == wanted;
    }

    /// Clicks the button until the chooser of that title is there and has the focus; its id,
    /// empty when none came.
    std::string openChooser(Dump& dump, int button, const std::string& title)
    {
        std::string chooser;
        for (int attempt = 0; attempt < 3 && chooser.empty(); ++attempt) {
            EXPECT_TRUE(clickWhereItIsNow(dump, button));
            chooser = windowId(title, 20);
        }
        if (chooser.empty())
            return chooser;
        // The search finds the chooser before it is mapped, when it cannot take the focus yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool focused = false;
        while (!(focused = WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser))
            && std::chrono::steady_clock::now() < deadline) { }
        EXPECT_TRUE(focused);
        return chooser;
    }

    /// Types the path into the open chooser's location field and accepts it; whether the
    /// chooser went.
    bool choosePath(const std::string& chooser, const std::string& path)
    {
        if (!WXTesting::runQuietly("xdotool key ctrl+l")
            || !WXTesting::runQuietly("xdotool type --delay 30 " + shellWord(path) + " && xdotool key Return"))
            return false;
        // The location field's completion can take the first Return: Return is given again
        // while the chooser stays.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (windowGone(chooser, 10))
                return true;
            (void)WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + chooser + " key Return");
        }
        return windowGone(chooser, 10);
    }

    /// Whether the window is gone or no longer shown within `seconds`: GTK keeps a closed
    /// chooser's window, unmapped, for the next one.
    static bool windowGone(const std::string& id, int seconds)
    {
        return WXTesting::pumpUntil(
            [&] { return !WXTesting::runQuietly("xwininfo -id " + id + " 2>/dev/null | grep -q IsViewable"); },
            seconds);
    }

    int settingOf(const std::string& settings, const std::string& name)
    {
        const std::regex pattern("<" + name + " Type=\"Integer\" Value=\"(-?[0-9]+)\"");
        std::smatch match;
        return std::regex_search(settings, match, pattern) ? std::stoi(match[1]) : -99999;
    }
};

} // namespace KN5Testing
