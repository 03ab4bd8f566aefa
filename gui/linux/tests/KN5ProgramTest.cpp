// The KN5 program itself on the test display, driven with xdotool as a user would: started
// from a program folder of the test's own (its OEM file and translations beside it), it tells
// where its windows are through the window list it writes after every page switch and dialog
// (KN5_UI_DUMP). Title, size, the recording warning, the page walk, a pseudo-translation, the
// help and diagnostics buttons, the ends on a missing OEM key, a second instance and SIGTERM,
// and a hostile translation folder.
#include "gui/linux/tests/KN5ProgramFixture.h"

#include "deviceutils/linux/tests/HeldSource.h"

using namespace KN5Testing;
namespace fs = std::filesystem;

TEST_F(KN5ProgramTest, WalksThePagesWarnsOnceAndEndsOnSIGTERMWithItsPlaceStored)
{
    makeProgramFolder([](OEM::Group& root) {
        root.group("Settings/Translation").removeValue("EnableSampling");
        root.group("Settings/Translation").addValue("EnableSampling", OEM::Variant(true));
        root.group("Settings/Translation").removeValue("SamplesPerString");
        root.group("Settings/Translation").addValue("SamplesPerString", OEM::Variant(int32_t(10)));
    });
    Dump dump;
    FChild = start();
    const std::string id = windowId("^KN5 Photo and File Recovery$");
    ASSERT_FALSE(id.empty());
    const std::string info = output("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 800\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600\n"), std::string::npos) << info;
    // Not resizable: the least and the largest size are both the size.
    const std::string hints = output("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 800 by 600"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 800 by 600"), std::string::npos) << hints;

    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(CancelButtonId) != nullptr; }));
    EXPECT_EQ(dump.count(MessageWindowId), 1) << "one recording warning";
    dismissTheWarning(dump);
    if (HasFatalFailure())
        return;

    const Shown* next = dump.find(NextId);
    ASSERT_NE(next, nullptr);
    const wxRect nextRect = next->FRect;
    EXPECT_EQ(dump.find(PreviousId), nullptr) << "page 0 hides Previous";
    // Pages 1 to 4 and back: leaving the scan page backwards asks before its results go.
    const auto forward = [&](int from, int to) {
        for (int page = from; page <= to; ++page) {
            ASSERT_TRUE(click(nextRect));
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
                << "page " << page;
            EXPECT_EQ(dump.find(NextId)->FRect, nextRect) << "Next keeps its place on page " << page;
            EXPECT_NE(dump.find(PreviousId), nullptr);
            EXPECT_EQ(dump.find(MessageWindowId), nullptr) << "the warning came again";
            if (page == 1 && !dump.find(NextId)->FEnabled) {
                // The photos toggled on, then a click on the first brand row chooses that brand.
                ASSERT_NE(dump.find(ButtonImageId), nullptr);
                ASSERT_TRUE(click(dump.find(ButtonImageId)->FRect));
                const Shown* grid = dump.find(BrandGridId);
                ASSERT_NE(grid, nullptr);
                ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove --sync " + std::to_string(grid->FRect.x + 30)
                    + " " + std::to_string(grid->FRect.y + 10) + " click 1"));
            }
            if (page == 2 && !fs::exists(FScratch / "card.img")) {
                // An image file opened through the system's chooser: path typed after Ctrl+L.
                std::ofstream(FScratch / "card.img", std::ios::binary) << std::string(1024 * 1024, '\0');
                ASSERT_NE(dump.find(OpenFileId), nullptr);
                const std::string chooser = openChooser(dump, OpenFileId, "^Open an image file$");
                ASSERT_FALSE(chooser.empty());
                ASSERT_TRUE(choosePath(chooser, FScratch / "card.img"));
            }
            if (page <= 2) {
                ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
                    const Shown* button = d.find(NextId);
                    return button && button->FEnabled;
                })) << "a choice on page " << page;
            }
            // The scan page (of no device here) and the save page (of nothing kept) let the
            // wizard on once their run has ended.
            if (page == 4 || page == 5) {
                ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
                    const Shown* button = d.find(NextId);
                    return d.find(PageIds[page]) && button && button->FEnabled;
                }));
            }
        }
    };
    forward(1, 4);
    for (int page = 3; page >= 0; --page) {
        ASSERT_TRUE(click(dump.find(PreviousId)->FRect));
        if (page == 3) {
            ASSERT_TRUE(waitForDump(
                dump, [](const Dump& d) { return d.find(MessageWindow::FirstButtonId) != nullptr; },
                dump.FNumber));
            ASSERT_TRUE(click(dump.find(MessageWindow::FirstButtonId)->FRect));
        }
        ASSERT_TRUE(waitForDump(
            dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
            << "back to page " << page;
    }
    // On to the end: neither the save page nor the last page goes back.
    forward(1, 6);
    bool finish = false;
    for (const Shown& window : dump.FWindows)
        finish = finish || window.FLabel == "Finish";
    EXPECT_TRUE(finish) << "page 6 says Finish";
    EXPECT_FALSE(dump.find(PreviousId)->FEnabled);
    ASSERT_NE(dump.find(10705), nullptr) << "the burn button";
    EXPECT_FALSE(dump.find(10705)->FEnabled) << "no disc recording here";
    EXPECT_FALSE(fs::exists(FScratch / "opened.txt")) << "Cancel opened nothing";

    const std::string placed = output("xwininfo -id " + id);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);

    const std::string settings = fileText(FScratch / "config/Korvane/KN5/settings.xml");
    const std::regex x("Absolute upper-left X: +(-?[0-9]+)"), y("Absolute upper-left Y: +(-?[0-9]+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(placed, match, x));
    EXPECT_EQ(settingOf(settings, "X"), std::stoi(match[1]));
    ASSERT_TRUE(std::regex_search(placed, match, y));
    EXPECT_EQ(settingOf(settings, "Y"), std::stoi(match[1]));
    EXPECT_EQ(settingOf(settings, "W"), 800);
    EXPECT_EQ(settingOf(settings, "H"), 600);

    // The step texts were asked for with the pages' numbers.
    const std::string samples = fileText(FProgramFolder + "/lng/lng.smp");
    std::set<std::string> indexes;
    const std::regex pageIndex("Name=\"PageIndex\" Value=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(samples.begin(), samples.end(), pageIndex);
         it != std::sregex_iterator(); ++it)
        indexes.insert((*it)[1]);
    EXPECT_EQ(indexes, (std::set<std::string> { "1", "2", "3", "4", "5", "6" })) << samples.size();
}

TEST_F(KN5ProgramTest, APseudoTranslationLeavesNoTextOfItsOwn)
{
    makeProgramFolder({}, [](const std::string& id, const std::string&) { return "[" + id + "]"; });
    Dump dump;
    FChild = start();
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(CancelButtonId) && d.find(PageIds[0]); }))
        << fileText(FErrors);
    auto check = [](const Dump& d) {
        const std::regex bracketed("\\[[A-Za-z0-9_.]+\\]( \\[[A-Za-z0-9_.]+\\])*");
        for (const Shown& window : d.FWindows)
            // The start picture (11200) has no title bar: its name is never shown. A list's
            // rows hold keys, which their renderer turns into texts.
            if (!window.FLabel.empty() && window.FOnScreen && window.FId != 11200 && window.FClass != "GridRow"
                && window.FClass != "ListRow") {
                EXPECT_TRUE(std::regex_match(window.FLabel, bracketed))
                    << window.FClass << " " << window.FId << " says '" << window.FLabel << "'";
            }
    };
    check(dump);
    dismissTheWarning(dump);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(click(dump.find(NextId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(PageIds[1]) != nullptr; }, dump.FNumber));
    check(dump);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// A translation folder whose texts run away, fail or are refused, and whose functions.lua never
// ends: the window still comes, the ordinary texts show as they are, and SIGTERM ends it.
TEST_F(KN5ProgramTest, HostileTranslationsLeaveTheWindowAndTheOtherTexts)
{
    const std::map<std::string, std::string> hostile {
        { "PageWelcome.SubTitle", "${ while true do end }" },
        { "PageWelcome.DescriptionText",
            "${ for m in string.gfind(string.rep('a', 26), string.rep('a*', 26) .. 'b') do end }" },
        { "PageWelcome.StartText", "${ return string.rep('x', 15000000) }" },
        { "PageWelcome.CustomerName", "${ error(string) }" },
        { "PageWelcome.PageName", "${ pcall(coroutine.wrap(function() while true do end end)) return 'x' }" },
        { "PageDevice.PageName", "${ print(string.rep('x', 2^20)) }" },
    };
    makeProgramFolder({}, [&](const std::string& id, const std::string& text) {
        const auto found = hostile.find(id);
        return found == hostile.end() ? text : found->second;
    });
    // A text that pastes a variable into code, which the compiler of the English texts refuses.
    std::string english = fileText(FProgramFolder + "/lng/en.lng");
    const std::string plain = "Value=\"Check your choices\"";
    const size_t at = english.find(plain);
    ASSERT_NE(at, std::string::npos);
    english.replace(at, plain.size(), "Value=\"${ return '$[PageWelcome.Title]' }\"");
    std::ofstream(FProgramFolder + "/lng/en.lng") << english;
    std::ofstream(FProgramFolder + "/lng/functions.lua", std::ios::app) << "\nwhile true do end\n";

    Dump dump;
    FChild = start();
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(CancelButtonId) && d.find(PageIds[0]); }, 0, 180))
        << fileText(FErrors);
    bool titleShown = false;
    for (const Shown& window : dump.FWindows) {
        titleShown = titleShown || window.FLabel == "Welcome to KN5";
        EXPECT_LE(window.FLabel.size(), 70'000u) << window.FClass << " " << window.FId;
    }
    EXPECT_TRUE(titleShown);
    const std::string errors = fileText(FErrors);
    EXPECT_EQ(errors.find("Could not load translations"), std::string::npos) << errors;
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// A German translation with a text that never closes and a copy of the English one under
// another language's name: both cost only themselves, and the window comes in German.
TEST_F(KN5ProgramTest, BrokenTranslationFilesCostOnlyThemselves)
{
    makeProgramFolder();
    const std::string english = fileText(FProgramFolder + "/lng/en.lng");
    std::string german = english;
    const std::string header = "ISOLanguageID=\"en\"";
    const size_t language = german.find(header);
    ASSERT_NE(language, std::string::npos);
    german.replace(language, header.size(), "ISOLanguageID=\"de\"");
    const auto setText = [&german](const std::string& id, const std::string& text) {
        const std::string key = "ID=\"" + id + "\" Value=\"";
        const size_t at = german.find(key);
        ASSERT_NE(at, std::string::npos) << id;
        const size_t end = german.find('"', at + key.size());
        german.replace(at + key.size(), end - at - key.size(), text);
    };
    setText("PageWelcome.Title", "${ return 'never closed'");
    setText("WindowMain.LabelOptions", "Optionen");
    std::ofstream(FProgramFolder + "/lng/de.lng") << german;
    std::ofstream(FProgramFolder + "/lng/fr.lng") << english;
    ScopedEnvironment germanUser { "LANGUAGE", "de" };

    Dump dump;
    FChild = start();
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(CancelButtonId) && d.find(PageIds[0]); }, 0, 180))
        << fileText(FErrors);
    bool titleShown = false;
    bool germanShown = false;
    for (const Shown& window : dump.FWindows) {
        titleShown = titleShown || window.FLabel == "Welcome to KN5";
        germanShown = germanShown || window.FLabel == "Optionen";
    }
    EXPECT_TRUE(titleShown) << "the broken text shows in English";
    EXPECT_TRUE(germanShown) << "the rest of the German file is used";
    const std::string errors = fileText(FErrors);
    EXPECT_EQ(errors.find("Could not load translations"), std::string::npos) << errors;
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

TEST_F(KN5ProgramTest, HelpAndTheDiagnosticsProgramStartWhatTheyShould)
{
    makeProgramFolder();
    // The diagnostics program of the program folder notes how it was started.
    std::ofstream(FProgramFolder + "/TSL")
        << "#!/bin/sh\n{ echo \"$0\"; echo \"$#\"; pwd; } > '" << (FScratch / "tsl.txt") << "'\n";
    fs::permissions(FProgramFolder + "/TSL", fs::perms::owner_all);
    Dump dump;
    startPastTheWarning(dump);
    ASSERT_NE(dump.find(HelpId), nullptr);
    ASSERT_TRUE(click(dump.find(HelpId)->FRect));
    ASSERT_TRUE(waitFor([&] { return fileText(FScratch / "opened.txt").size() > 0; }, 60));
    EXPECT_EQ(fileText(FScratch / "opened.txt"), "https://www.korvane.example/kn5/help/\n");

    const Shown* tsl = dump.find(TSLId);
    ASSERT_NE(tsl, nullptr) << "the diagnostics program is beside the program";
    ASSERT_TRUE(click(tsl->FRect));
    ASSERT_TRUE(waitFor([&] { return fileText(FScratch / "tsl.txt").size() > 0; }, 60));
    EXPECT_EQ(fileText(FScratch / "tsl.txt"), FProgramFolder + "/TSL\n0\n" + FProgramFolder + "\n");
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

TEST_F(KN5ProgramTest, ADiagnosticsProgramInTheWorkingFolderIsIgnored)
{
    makeProgramFolder();
    const std::string work = FScratch / "work";
    fs::create_directories(work);
    std::ofstream(work + "/TSL") << "#!/bin/sh\ntouch '" << (FScratch / "planted.txt") << "'\n";
    fs::permissions(work + "/TSL", fs::perms::owner_all);
    const std::string here = fs::current_path();
    fs::current_path(work);
    Dump dump;
    startPastTheWarning(dump);
    fs::current_path(here);
    EXPECT_EQ(dump.find(TSLId), nullptr) << "no button without the program beside KN5";
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
    EXPECT_FALSE(fs::exists(FScratch / "planted.txt"));
}

TEST_F(KN5ProgramTest, AMissingKeyOrAFailingHandlerEndsWithTheKeyNamed)
{
    // clang-format off
    struct Case { std::string program; std::string missing; };
    const Case cases[] = {
        { KN5_PROGRAM, "UI/Graphics/PageWelcome/Logo" },             // at the start, before any window
        { KN5_PROGRAM, "UI/Styles/PrevNextLabel" },
        { FAILING_HANDLER_PROGRAM, "UI/Graphics/PageNoSuch/Picture" }, // in a handler, once running
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        fs::remove_all(FProgramFolder);
        fs::remove(FErrors);
        makeProgramFolder(
            [&](OEM::Group& root) {
                if (c.program != KN5_PROGRAM)
                    return;
                const size_t slash = c.missing.rfind('/');
                OEM::Group& parent = root.group(c.missing.substr(0, slash));
                parent.removeValue(c.missing.substr(slash + 1));
                parent.removeGroup(c.missing.substr(slash + 1));
            },
            {}, c.program);
        FChild = start();
        const std::string box = windowId("^Fatal Error$");
        ASSERT_FALSE(box.empty());
        EXPECT_TRUE(WXTesting::runQuietly("xdotool windowfocus --sync " + box + " key Return"));
        EXPECT_EQ(exitCode(FChild), 1);
        // Said once: the message's own loop runs the handlers, and the one that failed must not
        // fail again into a message within the message.
        const std::string errors = fileText(FErrors);
        size_t said = 0;
        for (size_t at = errors.find(c.missing); at != std::string::npos; at = errors.find(c.missing, at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << errors.substr(0, 2000);
    }
}

TEST_F(KN5ProgramTest, ASecondInstanceEndsAtOnce)
{
    makeProgramFolder();
    FChild = start();
    ASSERT_FALSE(windowId("^KN5 Photo and File Recovery$").empty()) << fileText(FErrors);
    pid_t second = start();
    EXPECT_EQ(exitCode(second), 0);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

TEST_F(KN5ProgramTest, InstalledUnderAPrefixItRunsFromThere)
{
    const std::string prefix = FScratch / "prefix";
    ASSERT_EQ(run({ CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix }), 0);
    for (const char* file : { "lib/kn5/KN5", "lib/kn5/rawvex", "lib/kn5/KN5.OEM", "lib/kn5/TSL.OEM",
             "lib/kn5/lng/en.lng", "lib/kn5/lng/functions.lua", "lib/kn5/lng-TSL/en.lng",
             "share/applications/KN5.desktop", "share/applications/rawvex.desktop",
             "share/icons/hicolor/64x64/apps/kn5.png", "share/icons/hicolor/64x64/apps/kn5-rawvex.png" })
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    EXPECT_TRUE(fs::is_symlink(prefix + "/bin/KN5"));
    const std::string entry = fileText(prefix + "/share/applications/KN5.desktop");
    // By its installed path: a session whose PATH lacks PREFIX/bin starts it too.
    EXPECT_NE(entry.find("\nExec=\"" + prefix + "/bin/KN5\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kn5\n"), std::string::npos);

    // Started through the link, it finds its OEM file and translations in the programs' folder.
    FProgramFolder = prefix + "/bin";
    Dump dump;
    startPastTheWarning(dump);
    EXPECT_EQ(dump.find(PageIds[0])->FClass, "PageWelcome");
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// A termination signal while a dialog waits: the dialog ends, then the program, in order.
TEST_F(KN5ProgramTest, SIGTERMEndsAnOpenDialogAndTheProgram)
{
    makeProgramFolder();
    Dump dump;
    FChild = start();
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(MessageWindowId) != nullptr; }));
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
    EXPECT_TRUE(fs::exists(FScratch / "config/Korvane/KN5/settings.xml"));
}

// The welcome page as the product file draws it, against a committed picture of it. A changed
// look is committed again with KN5_WRITE_REFERENCE=1 set for one run.
TEST_F(KN5ProgramTest, TheWelcomePageLooksAsCommitted)
{
    makeProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    const Shown* frame = dump.find(10000);
    ASSERT_NE(frame, nullptr);
    const std::string referencePath = std::string(TEST_DATA_DIR) + "/welcome_page.png";
    const wxRect area(frame->FRect.GetPosition(), wxSize(800, 600));
    auto differing = [&](const wxImage& screen, const wxImage& reference) {
        int count = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const wxColour a = WXTesting::pixel(screen, area.x + x, area.y + y);
                const wxColour b = WXTesting::pixel(reference, x, y);
                count += !WXTesting::near(a, b, 24);
            }
        return count;
    };
    wxImage screen;
    if (std::getenv("KN5_WRITE_REFERENCE")) {
        // The window list already said the warning is gone; the shot shows the page alone.
        ASSERT_TRUE(WXTesting::screenUntil([&](const wxImage&) { return true; }, screen));
        ASSERT_TRUE(screen.GetSubImage(area).SaveFile(referencePath, wxBITMAP_TYPE_PNG));
    }
    wxImage reference;
    ASSERT_TRUE(reference.LoadFile(referencePath, wxBITMAP_TYPE_PNG));
    // Fonts may round a pixel differently: a few hundred pixels of 480000 may differ.
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) { return differing(shot, reference) < 2000; }, screen))
        << differing(screen, reference) << " pixels differ";
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// Help addresses that are not web or mail addresses or files of the program folder: the
// handler runs (its log line says so) and starts nothing, neither the desktop's opener (whose
// browser would note it) nor a program.
TEST_F(KN5ProgramTest, HelpOpensNothingElse)
{
    std::ofstream(FScratch / "outside.html") << "<html></html>";
    for (const char* address : { "javascript:alert(1)", "../outside.html", "tool" }) {
        SCOPED_TRACE(address);
        fs::remove_all(FProgramFolder);
        fs::remove_all(FScratch / "home");
        fs::create_directories(FScratch / "home");
        makeProgramFolder(
            [](OEM::Group& root) {
                root.group("Settings").removeValue("DebugLogDefault");
                root.group("Settings").addValue("DebugLogDefault", OEM::Variant(true));
            },
            [&](const std::string& id, const std::string& text) {
                return id == "WindowMain.HelpURL" ? address : text;
            });
        std::ofstream(FProgramFolder + "/tool")
            << "#!/bin/sh\ntouch '" << (FScratch / "tool-ran.txt") << "'\n";
        fs::permissions(FProgramFolder + "/tool", fs::perms::owner_all);
        Dump dump;
        startPastTheWarning(dump);
        ASSERT_TRUE(click(dump.find(HelpId)->FRect));
        const std::string log = FScratch / "home/KN5-debug.log";
        EXPECT_TRUE(
            waitFor([&] { return fileText(log).find("not opened") != std::string::npos; }, 60,
                { FScratch / "home" }))
            << fileText(log);
        EXPECT_EQ(::kill(FChild, SIGTERM), 0);
        EXPECT_EQ(exitCode(FChild), 0);
        EXPECT_FALSE(fs::exists(FScratch / "opened.txt"));
        EXPECT_FALSE(fs::exists(FScratch / "tool-ran.txt"));
    }
}

// Ctrl+O opens the options window with its language row only, the options button with the
// debug rows too; the about button opens the about window at its size.
TEST_F(KN5ProgramTest, TheOptionsAndAboutWindowsOpenFromTheProgram)
{
    constexpr int OptionsId = 10800, DebugLogId = 10802, OptionsCancelId = 10806, OptionsButtonId = 10008;
    constexpr int AboutButtonId = 10009, AboutId = 11000;
    makeProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    const std::string id = windowId("^KN5 Photo and File Recovery$");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WXTesting::runQuietly("xdotool windowfocus --sync " + id + " key ctrl+o"));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(OptionsId) != nullptr; }, dump.FNumber))
        << fileText(FErrors);
    EXPECT_EQ(dump.find(DebugLogId), nullptr) << "Ctrl+O shows the language row only";
    ASSERT_TRUE(click(dump.find(OptionsCancelId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return !d.find(OptionsId); }, dump.FNumber));

    ASSERT_NE(dump.find(OptionsButtonId), nullptr);
    ASSERT_TRUE(click(dump.find(OptionsButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(OptionsId) != nullptr; }, dump.FNumber));
    EXPECT_NE(dump.find(DebugLogId), nullptr) << "the button shows the debug rows";
    ASSERT_TRUE(click(dump.find(OptionsCancelId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return !d.find(OptionsId); }, dump.FNumber));

    ASSERT_NE(dump.find(AboutButtonId), nullptr);
    ASSERT_TRUE(click(dump.find(AboutButtonId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(AboutId) != nullptr; }, dump.FNumber));
    EXPECT_EQ(dump.find(AboutId)->FRect.GetSize(), wxSize(450, 420));
}

// Where libburn starts, discs can be burned: no warning, before or after the first page.
TEST_F(KN5ProgramTest, NoRecordingWarningWhereDiscsCanBeBurned)
{
    makeProgramFolder();
    Dump dump;
    FChild = start(true);
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(PageIds[0]) && d.find(NextId); }))
        << fileText(FErrors);
    EXPECT_EQ(dump.find(MessageWindowId), nullptr);
    ASSERT_TRUE(click(dump.find(NextId)->FRect));
    ASSERT_TRUE(waitForDump(
        dump, [](const Dump& d) { return d.find(PageIds[1]) != nullptr; }, dump.FNumber))
        << "a warning would hold the window";
    EXPECT_EQ(dump.find(MessageWindowId), nullptr);
}

// OK in the recording warning opens the address the translations give, as it stands.
TEST_F(KN5ProgramTest, TheRecordingWarningsOKOpensItsAddress)
{
    makeProgramFolder();
    Dump dump;
    FChild = start();
    ASSERT_TRUE(
        waitForDump(dump, [](const Dump& d) { return d.find(MessageWindow::FirstButtonId) != nullptr; }));
    ASSERT_TRUE(click(dump.find(MessageWindow::FirstButtonId)->FRect));
    ASSERT_TRUE(waitFor([&] { return fileText(FScratch / "opened.txt").size() > 0; }, 60));
    EXPECT_EQ(fileText(FScratch / "opened.txt"), "https://www.korvane.example/kn5/help/burning/\n");
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0);
}

// SIGTERM while the scan page's scan runs (with found files already in work files): the scan
// is cancelled and waited for, the program ends with 0 and its work folder is empty.
TEST_F(KN5ProgramTest, SIGTERMDuringAScanCancelsItAndEmptiesTheWorkFolder)
{
    if (std::system("command -v mkfs.fat mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    // A card of 128 MiB, sparse: its pictures are found at once, and the scan waits for the test
    // halfway.
    const std::string card = FScratch / "card.img";
    const std::string data = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
    std::string command = "mkfs.fat -C -F 32 '" + card + "' 131072 >/dev/null 2>&1";
    for (const char* file : { "cjpeg_rgb_64x48.jpg", "exif_camera.jpg", "png_rgb8_64x48.png" })
        command += " && mcopy -i '" + card + "' '" + data + file + "' ::/";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The settings name a disk by its identifier; an image file needs the device page.
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    // The scan's read of 64 MiB in, well past the pictures, waits for the test: the signal
    // comes while the scan runs however fast it reads.
    HeldSourceTest::HeldSource source(BAD_SECTOR_FS, card, uint64_t(64) << 20, FScratch / "held");
    ASSERT_TRUE(source.mounted());
    const LoopTest::LoopDisk& loop = source.attachLoop();
    ASSERT_TRUE(loop.attached());
    fs::create_directories(FScratch / "config/Korvane/KN5");
    std::ofstream(FScratch / "config/Korvane/KN5/settings.xml")
        << "<Config Type=\"Group\">\n  <SelectedDevice Type=\"String\" Value=\"PD:virtual/block/"
        << fs::path(loop.path()).filename().string()
        << "\" />\n  <EnabledDataTypeCategories Type=\"Integer\" Value=\"65535\" />\n"
        << "  <SelectedBrand Type=\"String\" Value=\"Canon\" />\n</Config>\n";
    const std::string work = FScratch / "tmp";
    fs::create_directories(work);
    ScopedEnvironment temporary("TMPDIR", work);
    makeProgramFolder([](OEM::Group& root) {
        root.group("Settings").removeValue("DebugLogDefault");
        root.group("Settings").addValue("DebugLogDefault", OEM::Variant(true));
    });
    Dump dump;
    startPastTheWarning(dump);
    for (int page = 1; page <= 4; ++page) {
        ASSERT_TRUE(click(dump.find(NextId)->FRect));
        ASSERT_TRUE(waitForDump(
            dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
            << "page " << page;
        // The device page lets on once its rescan has listed the selected disk.
        if (page == 2) {
            ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
                const Shown* button = d.find(NextId);
                return button && button->FEnabled;
            })) << fileText(FDump);
        }
    }
    auto workFiles = [&] {
        size_t files = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(work, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            files += it->is_regular_file() ? 1 : 0;
        return files;
    };
    const std::string log = FScratch / "home/KN5-debug.log";
    ASSERT_TRUE(waitFor([&] { return workFiles() > 0; }, 60, { work })) << fileText(FDump);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return source.held(); }, 60)) << "the scan never reached 64 MiB";
    EXPECT_EQ(fileText(log).find("Cancelling the running scan"), std::string::npos) << "the scan still runs";
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    // The cancel waits for the held read: it is let go once the program has asked for it.
    EXPECT_TRUE(waitFor(
        [&] { return fileText(log).find("Cancelling the running scan") != std::string::npos; }, 60,
        { FScratch / "home" }))
        << fileText(log);
    source.release();
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
    EXPECT_EQ(workFiles(), 0u) << "the found files' work files are gone";
#endif
}

// The main window laid out at every start, with a window manager that sizes the frame some
// time after it is shown as well as without one: the bands within bounds, the page at its
// size, Next enabled on the first page, every text whole and readable. A layout that runs
// before the frame has its size goes wrong at one start in a few, so the program starts
// several times.
class KN5LayoutTest : public KN5ProgramTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        KN5ProgramTest::SetUp();
        if (!IsSkipped() && GetParam())
            useWindowManager();
    }
};

TEST_P(KN5LayoutTest, EveryStartLaysTheWindowOut)
{
    makeProgramFolder();
    for (int start = 0; start < 4 && !HasFailure(); ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        fs::remove(FDump);
        Dump dump;
        startPastTheWarning(dump);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
            const Shown* next = d.find(NextId);
            return d.find(PageIds[0]) && next && next->FEnabled && next->FOnScreen;
        })) << fileText(FDump);
        checkPage(dump, 0);
        if (HasFailure())
            return; // the screenshot shows this start
        EXPECT_EQ(::kill(FChild, SIGTERM), 0);
        EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
    }
}

// The window list follows a window moved after it was shown, as a window manager places it.
TEST_P(KN5LayoutTest, TheWindowListFollowsAMovedMessage)
{
    makeProgramFolder();
    FChild = start();
    Dump dump;
    ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return d.find(CancelButtonId) != nullptr; }))
        << fileText(FErrors);
    // The start writes lists of its own (the device scan's): the window is moved once three
    // seconds have passed without a newer one, so that only the move can bring the next.
    auto quietSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(WXTesting::pollUntil([&] {
        if (Dump newer; readDump(FDump, newer) && newer.FNumber != dump.FNumber && newer.find(CancelButtonId)) {
            dump = newer;
            quietSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(3);
    }, 60));
    const std::string title = dump.find(MessageWindowId)->FLabel;
    const wxPoint before = dump.find(MessageWindowId)->FRect.GetPosition();
    const wxPoint to(before.x > 100 ? 40 : 160, before.y > 100 ? 30 : 150);
    ASSERT_TRUE(WXTesting::runQuietly("xdotool search --name " + shellWord(wholeName(title)) + " windowmove "
        + std::to_string(to.x) + " " + std::to_string(to.y)));
    EXPECT_TRUE(waitForDump(dump, [&](const Dump& d) {
        const Shown* message = d.find(MessageWindowId);
        return message && std::abs(message->FRect.x - to.x) < 40 && std::abs(message->FRect.y - to.y) < 40
            && dialogsWhole(d);
    }, dump.FNumber, 30)) << fileText(FDump);
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KN5LayoutTest, testing::Bool(), windowManagerName);

// The main window fits the screen it opens on: under a window manager that places it as a
// desktop does, frame and all, within the screen's work area (at 800x600 the frame leaves the
// client area less than its 800x600) with the first pages laid out and Next on the screen;
// without one as before, its client area 800x600. At 1024x768 here and at 800x600 in a run of
// this test program on a screen of that size.
class KN5ScreenFitTest : public KN5ProgramTest, public testing::WithParamInterface<bool> { };

TEST_P(KN5ScreenFitTest, TheWindowLiesWithinTheWorkArea)
{
    if (const std::string log = FScratch / "small-screen.txt"; !std::getenv("KN_TEST_SCREEN"))
        EXPECT_TRUE(AppGUITesting::passesOnScreen("800x600x24", log)) << "the run at 800x600 failed:\n"
                                                                       << fileText(log);
    if (GetParam())
        useWindowManager(false);
    if (IsSkipped())
        return;
    // A brand and the categories chosen, so that Next leads on to the device page.
    fs::create_directories(FScratch / "config/Korvane/KN5");
    std::ofstream(FScratch / "config/Korvane/KN5/settings.xml")
        << "<Config Type=\"Group\">\n  <EnabledDataTypeCategories Type=\"Integer\" Value=\"65535\" />\n"
        << "  <SelectedBrand Type=\"String\" Value=\"Canon\" />\n</Config>\n";
    makeProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    const auto nextEnabled = [](int page) {
        return [page](const Dump& d) {
            const Shown* next = d.find(NextId);
            return d.find(PageIds[page]) && next && next->FEnabled;
        };
    };
    ASSERT_TRUE(waitForDump(dump, nextEnabled(0))) << fileText(FDump);
    const wxSize screen = wxGetDisplaySize();
    wxRect area(screen);
    if (GetParam()) {
        // The work area the window manager announces: x, y, width, height.
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_EQ(std::sscanf(output("xprop -root _NET_WORKAREA").c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d",
                      &x, &y, &width, &height),
            4);
        area = wxRect(x, y, width, height);
    }
    const std::string title = dump.find(FrameId)->FLabel;
    // As the server has them, once the window manager has framed and placed the window and the
    // program has answered: the client area, and the frame the manager's borders make of it.
    wxRect frame, client;
    const auto fits = [&] {
        if (!AppGUITesting::xwininfoRect(output("xwininfo -name " + shellWord(title)), client))
            return false;
        int left = 0, right = 0, top = 0, bottom = 0;
        if (std::sscanf(output("xprop -name " + shellWord(title) + " _NET_FRAME_EXTENTS").c_str(),
                "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom)
                != 4
            && GetParam())
            return false;
        frame = wxRect(client.x - left, client.y - top, client.width + left + right, client.height + top + bottom);
        return area.Contains(frame);
    };
    EXPECT_TRUE(WXTesting::pollUntil(fits, 30))
        << "the window " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height
        << " (client " << client.width << "x" << client.height << ") in the work area " << area.x << ","
        << area.y << " " << area.width << "x" << area.height;
    // Where the frame fits around it, the client area keeps its size.
    if (frame.width - client.width + 800 <= area.width && frame.height - client.height + 600 <= area.height) {
        EXPECT_EQ(client.GetSize(), wxSize(800, 600));
    }
    for (int page = 0; page < 3; ++page) {
        if (page > 0) {
            ASSERT_TRUE(waitForDump(dump, nextEnabled(page - 1))) << fileText(FDump);
            ASSERT_TRUE(click(dump.find(NextId)->FRect));
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
                << "page " << page;
        }
        // The list places the frame at its client area with the size of the whole frame: the
        // client area, as the server has it, is what the page and Next must lie in.
        Dump shown = dump;
        for (Shown& window : shown.FWindows)
            if (window.FDepth == 0 && window.FId == FrameId)
                window.FRect = client;
        checkPage(shown, page);
    }
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KN5ScreenFitTest, testing::Bool(), windowManagerName);
