// The translation manager: loading a folder, choosing the language, fallback, Lua's "expand",
// and writing the translations back.
#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/TranslationEventHandler.h"
#include "application/src/Translation/TranslationManager.h"
#include "application/tests/LngFiles.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Translation;
using TranslationTest::lngText;
using TranslationTest::writeFile;

namespace {

class Events : public TranslationEventHandler {
public:
    void translationsChanged() override { ++FTranslations; }
    void languageChanged() override { ++FLanguages; }
    int FTranslations = 0;
    int FLanguages = 0;
};

std::set<std::string> ids(const TranslationManager& manager)
{
    std::set<std::string> result;
    manager.getTranslationIDs(result);
    return result;
}

} // namespace

TEST(TranslationManagerTest, StartupLoadsTheFolder)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    writeFile(folder / "DE_AT.lng", lngText("de", "at", { { "Only.AT", "servus" } }));
    writeFile(folder / "de.lng", lngText("de", "", { { "Hello", "Hallo" } }));
    writeFile(folder / "en.lng", lngText("en", "", { { "Hello", "Hello" }, { "English.Only", "english" } }));
    writeFile(folder / "broken.lng", "not xml at all <<<");
    writeFile(folder / "xx.lng", "<Other/>");
    writeFile(folder / "notes.txt", "ignored");
    writeFile(folder / "bad-name.lng", lngText("fr", "", {}));
    writeFile(folder / "functions.lua", "function twice(x) return x .. x end");
    Events events;
    TranslationManager manager(&events);
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    EXPECT_EQ(ids(manager), (std::set<std::string> { "de", "de/at", "en" }));
    EXPECT_EQ(events.FTranslations, 1);
    EXPECT_EQ(manager.translationPath(), folder.path().string());
    EXPECT_EQ(manager.currentTranslation(), nullptr);
    EXPECT_EQ(manager.getString("Hello"), "");
    const auto messages = capture.messages();
    for (const char* message : { "Could not load XML from broken.lng", "Could not read translation info from xx.lng" })
        EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << message;

    // The Lua script ran and "expand" is there.
    ASSERT_TRUE(manager.setLanguage("de/at"));
    EXPECT_EQ(events.FLanguages, 1);
    VariableSet vars;
    EXPECT_EQ(manager.evaluateCode("return twice(expand('Hello'))", vars), "HalloHallo");
    // Digits reach "expand" as a number, which names no ID: the empty ID is looked up.
    EXPECT_EQ(manager.evaluateCode("return expand('123')", vars), "[UDS:]");
    EXPECT_EQ(manager.evaluateCode("return expand()", vars), "[UDS:]");
}

TEST(TranslationManagerTest, StartupFailuresResetEverything)
{
    LogTest::LogCapture capture;
    struct Case {
        const char* file;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        { "de_at.lng", lngText("de", "", {}), "File de_at.lng contains language ID de - expected de/at" },
        { "de.lng", lngText("de", "", { { "Bad", "$(open" } }), "Could not load translation from de.lng" },
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeFile(folder / "en.lng", lngText("en", "", { { "A", "a" } }));
        writeFile(folder / c.file, c.text);
        Events events;
        TranslationManager manager(&events);
        (void)capture.messages();
        EXPECT_FALSE(manager.startup(folder.path().string(), true)) << c.file;
        EXPECT_TRUE(ids(manager).empty());
        EXPECT_EQ(events.FTranslations, 0);
        const auto messages = capture.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.message), messages.end()) << c.message;
    }

    ScratchFolder same;
    writeFile(same / "de.lng", lngText("de", "", {}));
    writeFile(same / "DE.lng", lngText("de", "", {}));
    TranslationManager duplicate;
    EXPECT_FALSE(duplicate.startup(same.path().string(), false));
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Duplicate translation ID de"), messages.end());
}

TEST(TranslationManagerTest, EmptyFolderAndDefaultEnglish)
{
    ScratchFolder folder;
    Events events;
    TranslationManager manager(&events);
    EXPECT_FALSE(manager.startup(folder.path().string(), false));
    EXPECT_FALSE(manager.startup(folder / "missing", false));
    EXPECT_EQ(events.FTranslations, 0);
    ASSERT_TRUE(manager.startup(folder.path().string(), true));
    EXPECT_EQ(ids(manager), (std::set<std::string> { "en" }));
    ASSERT_TRUE(manager.setAnyLanguage());
    EXPECT_EQ(manager.getString("Any.ID"), "[UDS:Any.ID]");
}

TEST(TranslationManagerTest, LanguageChoiceAndFallback)
{
    ScratchFolder folder;
    writeFile(folder / "de.lng",
        lngText("de", "", { { "Both", "de both" }, { "InDe", "de $[Ref]" }, { "Ref", "de ref" } }));
    writeFile(folder / "de_at.lng", lngText("de", "at", { { "Both", "at both" }, { "Ref", "at ref" } }));
    writeFile(folder / "en.lng", lngText("en", "", { { "Both", "en both" }, { "InEn", "en only" } }));
    writeFile(folder / "pt_br.lng", lngText("pt", "br", {}, "ParentID=\"\""));
    Events events;
    TranslationManager manager(&events);
    ASSERT_TRUE(manager.startup(folder.path().string(), false));

    ASSERT_TRUE(manager.setLanguage("de/at"));
    EXPECT_EQ(manager.getString("Both"), "at both");
    // Found in the parent de; its reference resolves from de on.
    EXPECT_EQ(manager.getString("InDe"), "de de ref");
    EXPECT_EQ(manager.getString("InEn"), "en only");
    EXPECT_EQ(manager.getString("Nowhere"), "[UDS:Nowhere]");
    EXPECT_TRUE(manager.hasString("InEn"));
    EXPECT_FALSE(manager.hasString("Nowhere"));
    EXPECT_EQ(manager.nextFallbackLanguage(""), "de/at");
    EXPECT_EQ(manager.nextFallbackLanguage("de/at"), "de");
    EXPECT_EQ(manager.nextFallbackLanguage("de"), "en");
    EXPECT_EQ(manager.nextFallbackLanguage("en"), "");
    EXPECT_EQ(manager.nextFallbackLanguage("fr"), "");

    manager.setFallbackEnabled(false);
    EXPECT_FALSE(manager.hasString("InEn"));
    EXPECT_EQ(manager.getString("InEn"), "[UDS:InEn]");
    manager.setFallbackEnabled(true);

    // pt/br without a parent and without pt: English through the fallback chain.
    ASSERT_TRUE(manager.setLanguage("pt/br"));
    EXPECT_EQ(manager.getString("InEn"), "en only");
    EXPECT_EQ(manager.nextFallbackLanguage("pt/br"), "pt");
    EXPECT_EQ(manager.nextFallbackLanguage("pt"), "en");

    const int before = events.FLanguages;
    ASSERT_TRUE(manager.setLanguage("en/gb"));
    EXPECT_EQ(manager.currentLanguage(), "en");
    EXPECT_FALSE(manager.setLanguage("fr/fr"));
    EXPECT_EQ(manager.currentTranslation(), nullptr);
    EXPECT_EQ(manager.currentLanguage(), "");
    EXPECT_EQ(manager.getString("Both"), "");
    EXPECT_FALSE(manager.hasString("Both"));
    EXPECT_EQ(events.FLanguages, before + 2);

    // Removing the current translation falls back to English.
    ASSERT_TRUE(manager.setLanguage("de"));
    ASSERT_TRUE(manager.removeTranslation("de"));
    EXPECT_EQ(manager.currentLanguage(), "en");
    EXPECT_FALSE(manager.removeTranslation("de"));

    LogTest::LogCapture capture;
    EXPECT_FALSE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    EXPECT_EQ(capture.messages(), (std::vector<std::string> { "Translation ID en already exists" }));
    EXPECT_TRUE(manager.addTranslation(LanguageInfo("fr (France)", "French (France)", "Fran\xC3\xA7" "ais (France)")));
    EXPECT_EQ(manager.getTranslation("fr (France)")->info().FEnglishLanguageName, "French");
}

TEST(TranslationManagerTest, CyclicParentsAreDroppedAndNeverLoop)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    writeFile(folder / "aa.lng", lngText("aa", "", { { "A", "a" } }, "ParentID=\"bb\""));
    writeFile(folder / "bb.lng", lngText("bb", "", {}, "ParentID=\"aa\""));
    writeFile(folder / "cc.lng", lngText("cc", "", {}, "ParentID=\"aa\""));
    writeFile(folder / "en.lng", lngText("en", "", { { "E", "e" } }));
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    EXPECT_EQ(ids(manager), (std::set<std::string> { "cc", "en" }));
    auto messages = capture.messages();
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string> { "Translation aa has a cyclic ParentID chain",
                            "Translation bb has a cyclic ParentID chain" }));

    // A loop made after loading ends the walk where it repeats.
    LanguageInfo x("xx", "X", "X");
    x.FParentID = "yy";
    LanguageInfo y("yy", "Y", "Y");
    y.FParentID = "xx";
    ASSERT_TRUE(manager.addTranslation(x));
    ASSERT_TRUE(manager.addTranslation(y));
    ASSERT_TRUE(manager.setLanguage("xx"));
    EXPECT_FALSE(manager.getTranslation("xx")->hasString("Missing"));
    EXPECT_EQ(manager.getString("E"), "e");
    EXPECT_EQ(manager.getString("Missing"), "[UDS:Missing]");
}

TEST(TranslationManagerTest, ExpandNestingIsLimited)
{
    ScratchFolder folder;
    // Each level's code expands the next level, D1 to D20.
    std::map<std::string, std::string> strings;
    for (int k = 1; k <= 20; ++k)
        strings["D" + std::to_string(k)] = "${ return 'x' .. expand('D" + std::to_string(k + 1) + "') }";
    writeFile(folder / "en.lng", lngText("en", "", strings));
    writeFile(folder / "functions.lua", "");
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    ASSERT_TRUE(manager.setLanguage("en"));
    const std::string text = manager.getString("D1");
    EXPECT_EQ(text, std::string(11, 'x') + "[Too many recursive lua calls]");
}

TEST(TranslationManagerTest, SaveWritesEveryTranslationAndDropsOthers)
{
    ScratchFolder source;
    writeFile(source / "de.lng", lngText("de", "", { { "B", "b &amp; $(x)" }, { "A", "a" } }));
    writeFile(source / "de_at.lng", lngText("de", "at", { { "A", "servus" } }));
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(source.path().string(), false));

    ScratchFolder target;
    writeFile(target / "fr.lng", "stale");
    writeFile(target / "keep.txt", "other");
    ASSERT_TRUE(manager.saveTranslations(target.path().string()));
    EXPECT_FALSE(std::filesystem::exists(target / "fr.lng"));
    EXPECT_TRUE(std::filesystem::exists(target / "keep.txt"));
    ASSERT_TRUE(std::filesystem::exists(target / "de_at.lng"));
    if (!ShellTest::runCommand("command -v xmllint").empty()) {
        EXPECT_EQ(ShellTest::runCommand("xmllint --noout '" + target / "de.lng" + "' '" + target / "de_at.lng"
                      + "' 2>&1 && echo ok"),
            "ok\n");
    }
    const std::string de = ShellTest::runCommand("cat '" + target / "de.lng" + "'");
    EXPECT_EQ(de.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<Translation ", 0), 0u) << de;

    TranslationManager reread;
    ASSERT_TRUE(reread.startup(target.path().string(), false));
    EXPECT_EQ(ids(reread), (std::set<std::string> { "de", "de/at" }));
    ASSERT_TRUE(reread.setLanguage("de"));
    VariableSet vars;
    vars.set("x", "X");
    EXPECT_EQ(reread.getString("B", vars), "b & X");
    EXPECT_EQ(reread.getTranslation("de/at")->info(), manager.getTranslation("de/at")->info());

    TranslationManager empty;
    EXPECT_FALSE(empty.saveTranslations(target.path().string()));
}

TEST(TranslationManagerTest, FolderWhoseFunctionsFailIsNotUsed)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    writeFile(folder / "en.lng", lngText("en", "", { { "Hello", "Hello" } }));
    for (const char* functions : { "while true do end", "error('broken')", "this is not lua" }) {
        writeFile(folder / "functions.lua", functions);
        TranslationManager manager;
        manager.luaVM().setInstructionLimit(100'000);
        EXPECT_FALSE(manager.startup(folder.path().string(), false)) << functions;
        EXPECT_TRUE(ids(manager).empty());
        // With the default asked for, only the empty English: none of the folder's texts.
        ASSERT_TRUE(manager.startup(folder.path().string(), true)) << functions;
        EXPECT_EQ(ids(manager), std::set<std::string> { "en" });
        ASSERT_TRUE(manager.setLanguage("en"));
        EXPECT_EQ(manager.getString("Hello"), "[UDS:Hello]");
    }
}
