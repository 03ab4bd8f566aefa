// The translation manager: loading a folder, choosing the language, fallback, Lua's "expand",
// and writing the translations back.
#include "application/src/Translation/TranslationManager.h"
#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/TranslationEventHandler.h"
#include "application/tests/LngFiles.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <filesystem>

using namespace Translation;
using TranslationTest::lngText;
using TranslationTest::writeFile;

namespace {

// Runs a translation manager against small folders of .lng files and compares the texts, IDs,
// events and log messages that come out. A typical case writes its files to a scratch folder,
// calls startup, chooses a language and then looks texts up or runs Lua code; the choice has to
// come after loading, because startup itself selects no language. Other cases skip the folder, add
// a translation and its strings directly, and register "expand" by hand when their texts nest.
// Events counts the two notifications of the manager, and ids gives its translations as a set.
class Events : public TranslationEventHandler {
public:
    void translationsChanged() override { ++FTranslations; }
    void languageChanged() override { ++FLanguages; }
    int FTranslations = 0;
    int FLanguages = 0;
};

// A set makes the comparison exact but independent of the order in which the folder's files were
// read.
std::set<std::string> ids(const TranslationManager& manager)
{
    std::set<std::string> result;
    manager.getTranslationIDs(result);
    return result;
}

} // namespace

// Good, broken and unrelated files share one folder. Three translations must survive, and startup
// still answers true although several files were unusable.
TEST(TranslationManagerTest, StartupLoadsTheFolder)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    // The upper-case file name still agrees with the header's "de" and "at", and the translation
    // is known as "de/at" below.
    writeFile(folder / "DE_AT.lng", lngText("de", "at", { { "Only.AT", "servus" } }));
    writeFile(folder / "de.lng", lngText("de", "", { { "Hello", "Hallo" } }));
    writeFile(folder / "en.lng", lngText("en", "", { { "Hello", "Hello" }, { "English.Only", "english" } }));
    writeFile(folder / "broken.lng", "not xml at all <<<");
    // Well-formed XML with a foreign root element. It passes the parser and fails one step later
    // than broken.lng, which is why the two messages differ.
    writeFile(folder / "xx.lng", "<Other/>");
    writeFile(folder / "notes.txt", "ignored");
    // The header is a usable "fr", but the file name does not match it, so "fr" is absent from the
    // IDs expected below.
    writeFile(folder / "bad-name.lng", lngText("fr", "", {}));
    writeFile(folder / "functions.lua", "function twice(x) return x .. x end");
    Events events;
    TranslationManager manager(&events);
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    EXPECT_EQ(ids(manager), (std::set<std::string> { "de", "de/at", "en" }));
    // One event for the whole folder, not one for each file loaded.
    EXPECT_EQ(events.FTranslations, 1);
    EXPECT_EQ(manager.translationPath(), folder.path().string());
    // Without a chosen language a lookup gives an empty string, not the "[UDS:...]" marker. That
    // marker means a language is set but the ID was not found.
    EXPECT_EQ(manager.currentTranslation(), nullptr);
    EXPECT_EQ(manager.getString("Hello"), "");
    const auto messages = capture.messages();
    // The messages are searched for one at a time because other files in the folder may log
    // something too.
    for (const char* message : { "Could not load XML from broken.lng", "Could not read translation info from xx.lng" })
        EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << message;

    // The Lua script ran and "expand" is there.
    ASSERT_TRUE(manager.setLanguage("de/at"));
    // The single count comes from setLanguage, so startup raised no language event.
    EXPECT_EQ(events.FLanguages, 1);
    VariableSet vars;
    // "Hello" is missing in de/at and comes from its parent de as "Hallo"; twice, defined in
    // functions.lua, doubles it.
    EXPECT_EQ(manager.evaluateCode("return twice(expand('Hello'))", vars), "HalloHallo");
    // Digits reach "expand" as a number, which names no ID: the empty ID is looked up.
    EXPECT_EQ(manager.evaluateCode("return expand('123')", vars), "[UDS:]");
    // A call without an argument is treated like the empty ID and raises no Lua error.
    EXPECT_EQ(manager.evaluateCode("return expand()", vars), "[UDS:]");
}

// A broken text or file costs only itself: English and the readable texts still load.
TEST(TranslationManagerTest, ABrokenFileOrTextCostsOnlyItself)
{
    LogTest::LogCapture capture;
    // English holds good texts for both IDs, so a text left out of de has something to fall back
    // to.
    const std::map<std::string, std::string> english { { "A", "a" }, { "B", "b" } };
    std::string deep;
    // Builds 65 openings in a row with no closing brace. The text must be refused with the same
    // message as the short broken ones.
    for (int level = 0; level < 65; ++level)
        deep += "${";
    // The file is written beside a good en.lng. The message is matched as the beginning of a log
    // line, which is why one entry can stop in the middle of its sentence.
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        const char* message;
        bool deLoads; // the file's readable texts load
    };
    // The broken text goes under A while B stays "zwei", so one file shows both the loss and what
    // must survive it.
    const auto de = [](const std::string& broken) { return lngText("de", "", { { "A", broken }, { "B", "zwei" } }); };
    // The first four cases spoil one text inside de.lng, and the file still loads. The last four
    // make the whole file unacceptable, so no "de" appears and English has to do.
    const Case cases[] = {
        { "UnclosedCode", "de.lng", de("${ return 1"), "String A in translation de cannot be parsed; it is left out",
            true },
        { "UnclosedVariable", "de.lng", de("$(open"), "String A in translation de cannot be parsed; it is left out",
            true },
        { "NestedTooDeep", "de.lng", de(deep), "String A in translation de cannot be parsed; it is left out", true },
        { "NulCharacter", "de.lng", de("ein&#0;s"), "String A in translation de cannot be parsed; it is left out",
            true },
        { "EnglishCopiedToAnotherName", "fr.lng", lngText("en", "", english),
            "File fr.lng contains language ID en - expected fr; the file is skipped", false },
        { "HeaderOfAnotherCountry", "de_at.lng", lngText("de", "", english),
            "File de_at.lng contains language ID de - expected de/at; the file is skipped", false },
        { "SameLanguageTwice", "EN.lng", lngText("en", "", english), "Duplicate translation ID en; ", false },
        { "NoStrings", "de.lng",
            "<Translation ISOLanguageID=\"de\" ISOCountryID=\"\" EnglishLanguageName=\"German\" "
            "EnglishCountryName=\"\" LocalLanguageName=\"Deutsch\" LocalCountryName=\"\" WindowsLocaleID=\"0\"/>",
            "Could not load translation from de.lng; the file is skipped", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        writeFile(folder / "en.lng", lngText("en", "", english));
        // EN.lng needs a file system that tells upper from lower case. Elsewhere it would
        // overwrite en.lng and no duplicate would arise.
        writeFile(folder / c.file, c.text);
        Events events;
        TranslationManager manager(&events);
        (void)capture.messages();
        ASSERT_TRUE(manager.startup(folder.path().string(), false));
        // A skipped file neither suppresses the event nor adds a second one.
        EXPECT_EQ(events.FTranslations, 1);
        const auto messages = capture.messages();
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
            [&](const std::string& message) { return message.rfind(c.message, 0) == 0; }))
            << c.message;
        ASSERT_EQ(ids(manager).count("de") != 0, c.deLoads);
        // Where de was skipped, English becomes the current language and both lookups below read
        // en.lng directly.
        ASSERT_TRUE(manager.setLanguage(c.deLoads ? "de" : "en"));
        // The broken text shows in English; the others as they are.
        EXPECT_EQ(manager.getString("A"), "a");
        // With de loaded, B is its own "zwei" while A came from English; without it both are
        // English, "a" and "b".
        EXPECT_EQ(manager.getString("B"), c.deLoads ? "zwei" : "b");
        if (c.deLoads) {
            // Written back as it was, for the translator to mend.
            ScratchFolder saved;
            ASSERT_TRUE(manager.saveTranslations(saved.path().string()));
            TiXmlDocument document;
            ASSERT_TRUE(document.LoadFile((saved / "de.lng").c_str()));
            // Steps from the root to Strings and to its first entry. That entry must be A, the
            // text that could not be parsed, which shows that saving keeps it.
            const TiXmlElement* first = document.FirstChildElement()->FirstChildElement("Strings")->FirstChildElement();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(*first->Attribute(std::string("ID")), "A");
        }
    }
}

TEST(TranslationManagerTest, EmptyFolderAndDefaultEnglish)
{
    ScratchFolder folder;
    Events events;
    TranslationManager manager(&events);
    // With false as the second argument, a folder without translations and a folder that does not
    // exist both fail, and neither raises an event.
    EXPECT_FALSE(manager.startup(folder.path().string(), false));
    EXPECT_FALSE(manager.startup(folder / "missing", false));
    EXPECT_EQ(events.FTranslations, 0);
    // With true, startup succeeds on the same empty folder by providing an English translation of
    // its own.
    ASSERT_TRUE(manager.startup(folder.path().string(), true));
    EXPECT_EQ(ids(manager), (std::set<std::string> { "en" }));
    ASSERT_TRUE(manager.setAnyLanguage());
    // The provided English has no such text, so the lookup ends in the marker carrying the ID.
    EXPECT_EQ(manager.getString("Any.ID"), "[UDS:Any.ID]");
}

TEST(TranslationManagerTest, LanguageChoiceAndFallback)
{
    ScratchFolder folder;
    writeFile(folder / "de.lng",
        lngText("de", "", { { "Both", "de both" }, { "InDe", "de $[Ref]" }, { "Ref", "de ref" } }));
    // Overrides two of the three German texts. "Ref" exists in both files so that the test can
    // tell where a reference starts its search.
    writeFile(folder / "de_at.lng", lngText("de", "at", { { "Both", "at both" }, { "Ref", "at ref" } }));
    writeFile(folder / "en.lng", lngText("en", "", { { "Both", "en both" }, { "InEn", "en only" } }));
    // An explicitly empty ParentID, and no pt.lng in the folder, leave pt/br with no parent to
    // ask.
    writeFile(folder / "pt_br.lng", lngText("pt", "br", {}, "ParentID=\"\""));
    Events events;
    TranslationManager manager(&events);
    ASSERT_TRUE(manager.startup(folder.path().string(), false));

    ASSERT_TRUE(manager.setLanguage("de/at"));
    EXPECT_EQ(manager.getString("Both"), "at both");
    // Found in the parent de; its reference resolves from de on.
    EXPECT_EQ(manager.getString("InDe"), "de de ref");
    // Neither de/at nor de has this ID, so the lookup goes on to English.
    EXPECT_EQ(manager.getString("InEn"), "en only");
    EXPECT_EQ(manager.getString("Nowhere"), "[UDS:Nowhere]");
    EXPECT_TRUE(manager.hasString("InEn"));
    EXPECT_FALSE(manager.hasString("Nowhere"));
    // The walk starts with an empty argument, which gives the current language; passing each
    // answer back in gives the next: de/at, de, en. An empty answer ends it, and an ID outside the
    // chain, such as fr, gets an empty answer as well.
    EXPECT_EQ(manager.nextFallbackLanguage(""), "de/at");
    EXPECT_EQ(manager.nextFallbackLanguage("de/at"), "de");
    EXPECT_EQ(manager.nextFallbackLanguage("de"), "en");
    EXPECT_EQ(manager.nextFallbackLanguage("en"), "");
    EXPECT_EQ(manager.nextFallbackLanguage("fr"), "");

    // With fallback off, hasString and getString must agree: the English text is neither reported
    // nor returned.
    manager.setFallbackEnabled(false);
    EXPECT_FALSE(manager.hasString("InEn"));
    EXPECT_EQ(manager.getString("InEn"), "[UDS:InEn]");
    manager.setFallbackEnabled(true);

    // pt/br without a parent and without pt: English through the fallback chain.
    ASSERT_TRUE(manager.setLanguage("pt/br"));
    EXPECT_EQ(manager.getString("InEn"), "en only");
    // The chain goes by the ID and names pt even though no such translation is loaded. A caller
    // must expect IDs here that getTranslation may not know.
    EXPECT_EQ(manager.nextFallbackLanguage("pt/br"), "pt");
    EXPECT_EQ(manager.nextFallbackLanguage("pt"), "en");

    // Remembered so that the next two choices can be counted on their own.
    const int before = events.FLanguages;
    // en/gb is not loaded, so its language part en is taken and the call still counts as a
    // success.
    ASSERT_TRUE(manager.setLanguage("en/gb"));
    EXPECT_EQ(manager.currentLanguage(), "en");
    // Neither fr/fr nor fr exists. The failed choice does not keep en: it leaves no current
    // translation, and lookups are empty as they were before the first choice.
    EXPECT_FALSE(manager.setLanguage("fr/fr"));
    EXPECT_EQ(manager.currentTranslation(), nullptr);
    EXPECT_EQ(manager.currentLanguage(), "");
    EXPECT_EQ(manager.getString("Both"), "");
    EXPECT_FALSE(manager.hasString("Both"));
    // One event for the change to en and one for the change to no language. The failed call counts
    // too, because the current language did change.
    EXPECT_EQ(events.FLanguages, before + 2);

    // Removing the current translation falls back to English.
    ASSERT_TRUE(manager.setLanguage("de"));
    ASSERT_TRUE(manager.removeTranslation("de"));
    EXPECT_EQ(manager.currentLanguage(), "en");
    // The first call already removed it, and an unknown ID is answered with false.
    EXPECT_FALSE(manager.removeTranslation("de"));

    LogTest::LogCapture capture;
    // An existing ID is refused with a log message and is not replaced.
    EXPECT_FALSE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    EXPECT_EQ(capture.messages(), (std::vector<std::string> { "Translation ID en already exists" }));
    // The literal is split after \xA7 because the "a" of "ais" is a hex digit and would be read as
    // part of the escape.
    EXPECT_TRUE(manager.addTranslation(LanguageInfo("fr (France)", "French (France)", "Fran\xC3\xA7" "ais (France)")));
    // The country in parentheses is cut from the language name, "French (France)" to "French",
    // while the ID keeps it and must be given in full.
    EXPECT_EQ(manager.getTranslation("fr (France)")->info().FEnglishLanguageName, "French");
}

TEST(TranslationManagerTest, CyclicParentsAreDroppedAndNeverLoop)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    // aa and bb name each other as parent. cc points into that loop without being part of it.
    writeFile(folder / "aa.lng", lngText("aa", "", { { "A", "a" } }, "ParentID=\"bb\""));
    writeFile(folder / "bb.lng", lngText("bb", "", {}, "ParentID=\"aa\""));
    writeFile(folder / "cc.lng", lngText("cc", "", {}, "ParentID=\"aa\""));
    writeFile(folder / "en.lng", lngText("en", "", { { "E", "e" } }));
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    // The two members of the loop are dropped. cc stays, although the parent it names is gone.
    EXPECT_EQ(ids(manager), (std::set<std::string> { "cc", "en" }));
    auto messages = capture.messages();
    // The delivered helpers' loading (the folder has no functions.lua).
    messages.erase(std::remove(messages.begin(), messages.end(), "Loading lua source."), messages.end());
    // Sorted because the order in which the two are reported does not matter here.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string> { "Translation aa has a cyclic ParentID chain",
                            "Translation bb has a cyclic ParentID chain" }));

    // A loop made after loading ends the walk where it repeats.
    LanguageInfo x("xx", "X", "X");
    // When xx is added its parent yy does not exist yet, and adding yy then closes the loop.
    // addTranslation accepts both, so the lookups have to cope with a loop themselves.
    x.FParentID = "yy";
    LanguageInfo y("yy", "Y", "Y");
    y.FParentID = "xx";
    ASSERT_TRUE(manager.addTranslation(x));
    ASSERT_TRUE(manager.addTranslation(y));
    ASSERT_TRUE(manager.setLanguage("xx"));
    // Walks xx, yy and back to xx, where it has to stop and answer false.
    EXPECT_FALSE(manager.getTranslation("xx")->hasString("Missing"));
    // The loop ends the search among the parents but not the lookup: English is still asked
    // afterwards.
    EXPECT_EQ(manager.getString("E"), "e");
    EXPECT_EQ(manager.getString("Missing"), "[UDS:Missing]");
}

TEST(TranslationManagerTest, ExpandNestingIsLimited)
{
    ScratchFolder folder;
    // Each level's code expands the next level, D1 to D20.
    std::map<std::string, std::string> strings;
    // D1 becomes "${ return 'x' .. expand('D2') }" and so on. D20 asks for a D21 that does not
    // exist, but the limit is reached long before.
    for (int k = 1; k <= 20; ++k)
        strings["D" + std::to_string(k)] = "${ return 'x' .. expand('D" + std::to_string(k + 1) + "') }";
    writeFile(folder / "en.lng", lngText("en", "", strings));
    writeFile(folder / "functions.lua", "");
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    ASSERT_TRUE(manager.setLanguage("en"));
    const std::string text = manager.getString("D1");
    // D1 to D11 each add one x, and expanding D12 gives the message in place of its text. The
    // outer levels still finish, so the message stands at the end of the eleven x.
    EXPECT_EQ(text, std::string(11, 'x') + "[Too many recursive lua calls]");
}

TEST(TranslationManagerTest, SaveWritesEveryTranslationAndDropsOthers)
{
    ScratchFolder source;
    // The entity is read as a plain "&" and must be escaped again on saving, or the file could not
    // be read back. The variable has to survive as $(x), unexpanded.
    writeFile(source / "de.lng", lngText("de", "", { { "B", "b &amp; $(x)" }, { "A", "a" } }));
    writeFile(source / "de_at.lng", lngText("de", "at", { { "A", "servus" } }));
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(source.path().string(), false));

    ScratchFolder target;
    // The manager holds no fr, so saving must delete this file, while keep.txt stays because it is
    // not a .lng file.
    writeFile(target / "fr.lng", "stale");
    writeFile(target / "keep.txt", "other");
    ASSERT_TRUE(manager.saveTranslations(target.path().string()));
    EXPECT_FALSE(std::filesystem::exists(target / "fr.lng"));
    EXPECT_TRUE(std::filesystem::exists(target / "keep.txt"));
    // The slash of the ID de/at becomes an underscore in the file name.
    ASSERT_TRUE(std::filesystem::exists(target / "de_at.lng"));
    // The check for well-formed XML is skipped on machines without xmllint; the rereading below
    // runs in any case.
    if (!ShellTest::runCommand("command -v xmllint").empty()) {
        EXPECT_EQ(ShellTest::runCommand("xmllint --noout '" + target / "de.lng" + "' '" + target / "de_at.lng"
                      + "' 2>&1 && echo ok"),
            "ok\n");
    }
    const std::string de = ShellTest::runCommand("cat '" + target / "de.lng" + "'");
    EXPECT_EQ(de.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<Translation ", 0), 0u) << de;

    // A second manager reads the saved folder, so the comparisons go through the files and not
    // through state kept in memory.
    TranslationManager reread;
    ASSERT_TRUE(reread.startup(target.path().string(), false));
    EXPECT_EQ(ids(reread), (std::set<std::string> { "de", "de/at" }));
    ASSERT_TRUE(reread.setLanguage("de"));
    VariableSet vars;
    vars.set("x", "X");
    // Shows both halves of the round trip: the ampersand came back unescaped, and $(x) was still a
    // variable that takes the value X.
    EXPECT_EQ(reread.getString("B", vars), "b & X");
    EXPECT_EQ(reread.getTranslation("de/at")->info(), manager.getTranslation("de/at")->info());

    TranslationManager empty;
    // A manager without translations refuses to save and does not report an empty set as written.
    EXPECT_FALSE(empty.saveTranslations(target.path().string()));
}

// Passed over while another folder may be taken; as the last resort, with the shipped helpers.
TEST(TranslationManagerTest, FolderWhoseFunctionsFailIsPassedOverOrGetsTheDeliveredHelpers)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    // plural is not defined by any script in this folder, so "Files" can work only if the
    // delivered helpers were loaded.
    writeFile(folder / "en.lng",
        lngText(
            "en", "", { { "Hello", "Hello" }, { "Files", "${ return plural(Vars.N, 'file', 'files') }" } }));
    // The start of a compiled chunk: the loader would take it as byte code.
    const std::string compiled = std::string("\x1bLuaQ") + std::string(8, '\0');
    // An endless loop, a run-time error, a syntax error, a pattern match and a compiled chunk. The
    // pattern looks for a "b" after 26 times "a*" in a text without one, so its time goes into
    // backtracking inside a single library call.
    for (const std::string& functions :
        { std::string("while true do end"), std::string("error('broken')"), std::string("this is not lua"),
            std::string("for m in string.gfind(string.rep('a', 26), string.rep('a*', 26) .. 'b') do end"),
            compiled }) {
        writeFile(folder / "functions.lua", functions);
        TranslationManager manager;
        // Has to be set before startup, which runs the script; the endless loop would otherwise
        // take as long as the default limit allows.
        manager.luaVM().setInstructionLimit(100'000);
        // The folder is refused as a whole: en.lng is good, yet no translation may remain from it.
        EXPECT_FALSE(manager.startup(folder.path().string(), false)) << functions;
        EXPECT_TRUE(ids(manager).empty());
        (void)capture.messages();
        // The same manager is started again on the same folder. With true it must accept the
        // folder, and nothing of the failed first attempt may get in the way.
        ASSERT_TRUE(manager.startup(folder.path().string(), true)) << functions;
        const auto messages = capture.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "The functions.lua in " + folder.path().string()
                          + " failed (see above); the delivered helper functions are used"),
            messages.end());
        ASSERT_TRUE(manager.setLanguage("en"));
        EXPECT_EQ(manager.getString("Hello"), "Hello");
        VariableSet vars;
        vars.setInt("N", 2);
        // plural picks the second form for 2, which shows that the delivered helper ran.
        EXPECT_EQ(manager.getString("Files", vars), "files") << functions;
        EXPECT_EQ(manager.evaluateCode("return expand('Hello')", vars), "Hello");
    }
}

TEST(TranslationManagerTest, FunctionsCannotReplaceTheSandbox)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    writeFile(folder / "en.lng", lngText("en", "", { { "Hello", "Hello" } }));
    // Replaces library functions, tostring and "expand" by assignment, then tries to catch all
    // other names through a metatable on _G. The pcall keeps the script going if that last step is
    // refused.
    writeFile(folder / "functions.lua",
        "local hijack = function() return 'hijacked' end\n"
        "string.find = hijack string.rep = hijack xpcall = hijack table.sort = hijack collectgarbage = "
        "hijack\n"
        "tostring = hijack expand = hijack\n"
        "function ownFind() return string.find('abc', 'b') end\n"
        "pcall(setmetatable, _G, { __index = hijack })\n");
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    ASSERT_TRUE(manager.setLanguage("en"));
    VariableSet vars;
    // Uses what the script tried to replace: find gives 2, rep "xx", the xpcall handler "h", the
    // sorted table's first entry 1, tostring(1) 1, the count times zero 0, and expand "Hello". One
    // replacement showing through would put "hijacked" in the result or raise an error.
    EXPECT_EQ(
        manager.evaluateCode("local t = { 3, 1, 2 } table.sort(t) return string.find('abc', 'b') .. "
                             "string.rep('x', 2) .. select(2, xpcall(error, function() return 'h' end)) .. "
                             "t[1] .. tostring(1) .. collectgarbage('count') * 0 .. expand('Hello')",
            vars),
        "2xxh110Hello");
    // Its own functions see what it did to its own environment, and nothing else does.
    EXPECT_EQ(manager.evaluateCode("return ownFind()", vars), "hijacked");
}

TEST(TranslationManagerTest, VariablesReachTheCodeWhateverTheirNumber)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    ASSERT_TRUE(manager.setLanguage("en"));
    // Global variables are seen by any code the manager runs; "Shared" is also given by the caller
    // to show which of the two wins.
    manager.globalVariables().set("Product", "KN5");
    manager.globalVariables().set("Shared", "global");
    VariableSet vars;
    vars.set("Shared", "own");
    // Looks like a number but must reach Lua as a string, or the leading zeros would be lost.
    vars.set("Label", "007");
    for (int i = 0; i < 300; ++i)
        vars.setInt("V" + std::to_string(i), i);
    // A variable can be read as Vars.Name or by its bare name. The caller's "own" beats the
    // global, V299 + V0 adds as numbers to 299, and #Vars is 0 because the keys are names and not
    // positions.
    EXPECT_EQ(manager.evaluateCode("return Vars.Product .. Product .. Vars.Shared .. Shared .. Vars.Label .. "
                                   "type(Label) .. Vars.V299 + V0 .. #Vars",
                  vars),
        "KN5KN5ownown007string2990");
    // 300 numbered variables plus Shared, Label and the global Product make 303. Shared exists
    // twice but counts once.
    EXPECT_EQ(
        manager.evaluateCode("local n = 0 for k in pairs(Vars) do n = n + 1 end return n", vars), "303");
}

TEST(TranslationManagerTest, AFailedNestedTextLeavesTheNextOnesWorking)
{
    LogTest::LogCapture capture;
    // Takes the state's free memory away: the next allocation fails, wherever it is.
    class Squeeze : public LUA::LUACallback {
    public:
        explicit Squeeze(LUA::LUAVM& vm)
            : FVM(vm)
        {
        }
        LUA::LUAValue call(const std::vector<LUA::LUAValue>&) override
        {
            // Sets the limit to exactly what is in use. It stays that way after the call, so
            // whoever runs squeeze must restore the limit before the next text can work.
            FVM.setMemoryLimit(FVM.memoryInUse());
            return {};
        }
        LUA::LUAVM& FVM;
    };
    TranslationManager manager;
    LUA::LUAVM& vm = manager.luaVM();
    // Declared after the manager, so it is destroyed first and its reference to the VM stays valid
    // for as long as it exists.
    Squeeze squeeze(vm);
    // No startup runs in this case, so "expand" has to be registered by hand. The manager itself
    // is the callback.
    ASSERT_TRUE(vm.registerFunction(&manager, "expand"));
    ASSERT_TRUE(vm.registerFunction(&squeeze, "squeeze"));
    ASSERT_TRUE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    ::Translation::Translation& en = *manager.getTranslation("en");
    ASSERT_TRUE(manager.setLanguage("en"));
    ASSERT_TRUE(en.addString("Number", "${ squeeze() return 12345.678 }"));
    // Fails one level down: the error arises in the nested run for "Number" and has to come out
    // through the outer one.
    ASSERT_TRUE(en.addString("Outer", "${ return 'outer:' .. expand('Number') }"));
    ASSERT_TRUE(en.addString("Inner", "${ return 1 + 1 }"));
    ASSERT_TRUE(en.addString("Plain", "${ return 12345.678 }"));
    ASSERT_TRUE(en.addString("Nested", "${ return 'n' .. expand('Inner') }"));
    for (const char* failing : { "Number", "Outer" }) {
        // The number's text needs memory that is no longer there.
        EXPECT_NE(manager.getString(failing).find("not enough memory"), std::string::npos) << failing;
        // Undoes squeeze. Without it the lookups below would fail for lack of memory and say
        // nothing about the state left by the failed text.
        vm.setMemoryLimit(LUA::LUAVM::DefaultMemoryLimit);
        EXPECT_EQ(manager.getString("Inner"), "2") << failing;
        // A nested run straight after a failed one. It would show a nesting level or a stack entry
        // left behind by the failure.
        EXPECT_EQ(manager.getString("Nested"), "n2") << failing;
        EXPECT_EQ(manager.getString("Plain"), "12345.678") << failing;
    }
    // The same from inside a coroutine, whose nested runs use the main thread meanwhile.
    VariableSet vars;
    EXPECT_EQ(manager.evaluateCode("return coroutine.wrap(function() return expand('Nested') end)()", vars), "n2");
    EXPECT_NE(manager.evaluateCode("return coroutine.wrap(function() return expand('Outer') end)()", vars)
                  .find("not enough memory"),
        std::string::npos);
    // "Outer" ran squeeze again, this time inside the coroutine, so the limit must be raised once
    // more.
    vm.setMemoryLimit(LUA::LUAVM::DefaultMemoryLimit);
    EXPECT_EQ(manager.evaluateCode("return coroutine.wrap(function() return expand('Nested') end)()", vars), "n2");
    // And once outside a coroutine, to show that the main thread is usable again too.
    EXPECT_EQ(manager.getString("Nested"), "n2");
}

TEST(TranslationManagerTest, ATextThatPastesIntoCodeIsRefusedAlone)
{
    LogTest::LogCapture capture;
    ScratchFolder folder;
    // The variable stands inside a quoted string of the code, so its value would become part of
    // the program text.
    writeFile(folder / "en.lng",
        lngText("en", "", { { "Hello", "Hello" }, { "Pasted", "${ return '$(Name)' }" } }));
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    ASSERT_TRUE(manager.setLanguage("en"));
    VariableSet vars;
    // Closes the quote and opens it again: pasted in, the code would read return '' .. _VERSION ..
    // '' and the value would run as Lua.
    vars.set("Name", "' .. _VERSION .. '");
    // The marker replaces the whole text, and the code is not run with the value in it. Texts that
    // do not do this are unaffected.
    EXPECT_EQ(manager.getString("Pasted", vars), "[REFUSED CODE]");
    EXPECT_EQ(manager.getString("Hello"), "Hello");
}

// Without a script of its own, a folder's texts use the helpers the programs ship.
TEST(TranslationManagerTest, AFolderWithoutItsOwnHelpersGetsTheDeliveredOnes)
{
    // A missing script and an empty one must behave alike.
    for (const bool emptyScript : { false, true }) {
        SCOPED_TRACE(emptyScript ? "empty functions.lua" : "no functions.lua");
        ScratchFolder folder;
        writeFile(folder / "en.lng",
            lngText("en", "", { { "Hello", "Hello" }, { "Size", "${ return formatSize(Vars.N) .. expand('Hello') }" } }));
        if (emptyScript)
            writeFile(folder / "functions.lua", "");
        TranslationManager manager;
        ASSERT_TRUE(manager.startup(folder.path().string(), false));
        ASSERT_TRUE(manager.setLanguage("en"));
        VariableSet vars;
        vars.setInt("N", 1536);
        // 1536 / 1024 is 1.5, hence "1.5 KB"; the "Hello" behind it shows that "expand" works
        // beside the delivered helpers.
        EXPECT_EQ(manager.getString("Size", vars), "1.5 KBHello");
    }
}

// Values the helpers and string.format cannot show as asked come out as plain texts.
TEST(TranslationManagerTest, ValuesOutOfRangeGivePlainTexts)
{
    ScratchFolder folder;
    // A translation without texts is enough: it lets startup succeed, which loads the helpers
    // under test.
    writeFile(folder / "en.lng", lngText("en", "", {}));
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(folder.path().string(), false));
    ASSERT_TRUE(manager.setLanguage("en"));
    // clang-format off
    const std::pair<const char*, const char*> cases[] = {
        { "return formatSize(0/0)", "0 bytes" },
        { "return formatSize(1/0)", "inf" },
        { "return formatSize(-5)", "-5" },
        { "return formatSize(-1e300)", "-1e+300" },
        { "return formatSize('seven')", "seven" },
        { "return formatSize(1536)", "1.5 KB" },
        { "return formatSize(1)", "1 byte" },
        { "return formatDuration(-5)", "0:00" },
        { "return formatDuration(0/0)", "0:00" },
        { "return formatDuration(1/0)", "0:00" },
        { "return formatDuration(3725)", "1:02:05" },
        { "return formatDuration(1e12)", "277777777:46:40" },
        { "return string.format('%d', 1e300)", "1e+300" },
        { "return (string.format('[%d]', 0/0):gsub('-', ''))", "[nan]" },
        { "return string.format('%i|%d|%%d|%5d|%x', 1/0, -1/0, 42, 255)", "inf|-inf|%d|   42|ff" },
        { "return string.format('%x %c', 2^64, 2^40)", "1.844674407371e+19 1099511627776" },
        { "return string.format('%05.1f %s %d', 2.5, 'x', '12')", "002.5 x 12" },
        { "return string.format('%d', '1e300')", "1e300" },
    };
    // clang-format on
    VariableSet vars;
    // Two durations worked out: 3725 s is 1 h, 2 min and 5 s, so 1:02:05; 1e12 s is 277777777 h
    // with 2800 s left, which is 46:40. The NaN case strips a minus sign because printed NaNs may
    // carry one or not, depending on the platform.
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(manager.evaluateCode(code, vars), expected) << code;
    // What the stock function refuses it still refuses.
    EXPECT_NE(manager.evaluateCode("return string.format('%99999d', 1)", vars).find("invalid"), std::string::npos);
    // A missing argument is an error, not a value out of range, so the interpreter's message comes
    // back as the result.
    EXPECT_NE(manager.evaluateCode("return string.format('%d')", vars).find("bad argument"), std::string::npos);
}

// A text whose code fails shows in windows as its ID, never with the interpreter's message.
TEST(TranslationManagerTest, AFailedTextShowsAsItsID)
{
    LogTest::LogCapture capture;
    TranslationManager manager;
    ASSERT_TRUE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    ASSERT_TRUE(manager.setLanguage("en"));
    ASSERT_TRUE(manager.luaVM().registerFunction(&manager, "expand"));
    // Keeps "Loop" short, since it would run until the limit. "Loop" is run twice, once by itself
    // and once through "ExpandsAFailing".
    manager.luaVM().setInstructionLimit(200'000);
    ::Translation::Translation& en = *manager.getTranslation("en");
    // Covers failures at run time, at compile time and by limits, and two texts that fail only
    // through another one, by a reference and by expand.
    const std::pair<const char*, const char*> texts[] = {
        { "Loop", "${ while true do end }" },
        { "Pattern", "${ return string.find(string.rep('a', 300000), string.rep('a?', 300000)) }" },
        { "Error", "a ${ error('boom') } b" },
        { "Syntax", "${ return ( }" },
        { "Refers", "x $[Error]" },
        { "Plain", "${ return 1 + 1 }" },
        { "ExpandsAFailing", "${ return 'e' .. expand('Loop') }" },
    };
    for (const auto& [id, text] : texts)
        ASSERT_TRUE(en.addString(id, text)) << id;
    VariableSet vars;
    for (const char* id : { "Loop", "Pattern", "Error", "Syntax", "Refers", "ExpandsAFailing" }) {
        // The shown ID is the one asked for: "Refers" appears as "Refers" although the failing
        // code is in "Error". The surrounding "a " and " b" of "Error" are dropped too.
        EXPECT_EQ(manager.getDisplayString(id, vars), std::string(id) + TranslationManager::DisplayFailureMark);
        // Repeated after each failure, because a failed text must not spoil the next one.
        EXPECT_EQ(manager.getDisplayString("Plain", vars), "2") << id;
    }
    // The texts themselves still carry the message, for the translators' tools.
    EXPECT_NE(manager.getString("Pattern").find("pattern too complex"), std::string::npos);
}

// What a window is given is well-formed UTF-8 of a bounded size, however the text came to be:
// a bad byte shows as U+FFFD with the rest kept, a long text is cut at a character and marked.
TEST(TranslationManagerTest, WindowsAreGivenBoundedWellFormedText)
{
    LogTest::LogCapture capture;
    TranslationManager manager;
    ASSERT_TRUE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    ASSERT_TRUE(manager.setLanguage("en"));
    ASSERT_TRUE(manager.luaVM().registerFunction(&manager, "expand"));
    ::Translation::Translation& en = *manager.getTranslation("en");
    // U+FFFD in UTF-8. It takes three bytes, so replacing bad bytes can triple the length of a
    // text.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string mark = LUA::LUAVM::ResultCutMark;
    constexpr size_t Bound = TranslationManager::MaxDisplayBytes;
    ASSERT_TRUE(en.addString("Long", std::string(60'000, 'l')));
    // 250 references of 60,000 bytes make 15,000,000 bytes out of a short source text.
    std::string references;
    for (int reference = 0; reference < 250; ++reference)
        references += "$[Long]";
    std::string euros;
    // Three bytes per character, 90,000 in all, so that a cut by bytes alone could split one.
    for (int euro = 0; euro < 30'000; ++euro)
        euros += "\xE2\x82\xAC";
    std::string replacements;
    // As many whole replacement characters as fit into the bound, the expected result for texts
    // made of bad bytes. The bound therefore applies to the text after replacement, not before.
    for (size_t count = 0; count < Bound / 3; ++count)
        replacements += replacement;
    struct Case {
        const char* id;
        std::string text;
        std::string shown;
    };
    // In "Cut", string.sub counts bytes: the third one is the first half of "ö" and shows as one
    // replacement. In "BadBytes" the literals are split where a hex digit such as "b" would
    // otherwise join the escape before it.
    const Case cases[] = {
        { "Cut", "${ return string.sub('Größe der Datei', 1, 3) .. ' - cut' }", "Gr" + replacement + " - cut" },
        // Each byte that begins no well-formed sequence: a stray continuation, a cut-off
        // sequence, an encoded surrogate, an overlong form, a byte that is never UTF-8.
        { "BadBytes", "a\x80" "b\xE2\x82" "c\xED\xA0\x80" "d\xC0\xAF" "e\xFF",
            "a" + replacement + "b" + replacement + replacement + "c" + replacement + replacement + replacement + "d"
                + replacement + replacement + "e" + replacement },
        { "WellFormed", "Größe € 😀", "Größe € 😀" },
        // 15 MB, within the request's bound.
        { "References", references, std::string(Bound, 'l') + mark },
        // The bound falls inside a character.
        { "Euros", euros, euros.substr(0, Bound / 3 * 3) + mark },
        { "ManyBadBytes", std::string(Bound, '\xFF'), replacements + mark },
        { "LongAndBad", "${ return string.rep('\xC3', 70000) }", replacements + mark },
    };
    for (const Case& c : cases)
        ASSERT_TRUE(en.addString(c.id, c.text)) << c.id;
    const VariableSet vars;
    for (const Case& c : cases)
        EXPECT_EQ(manager.getDisplayString(c.id, vars), c.shown) << c.id;
    // The texts themselves stay as they are, for the translators' tools.
    EXPECT_EQ(manager.getString("References").size(), 250u * 60'000);
    // getString neither replaces nor cuts: the lone \xC3 is still there. Only getDisplayString
    // treats the text for a window.
    EXPECT_EQ(manager.getString("Cut"), "Gr\xC3 - cut");
}

// The ring of recent results keeps its 512 texts, but not their megabytes.
TEST(TranslationManagerTest, TheResultStoreIsBoundedInBytes)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.addTranslation(LanguageInfo("en", "English", "English")));
    ASSERT_TRUE(manager.setLanguage("en"));
    ASSERT_TRUE(manager.luaVM().registerFunction(&manager, "expand"));
    ::Translation::Translation& en = *manager.getTranslation("en");
    constexpr size_t PieceBytes = 30'000;
    ASSERT_TRUE(en.addString("Piece", std::string(PieceBytes, 'p')));
    std::string many;
    // 100 references of 30,000 bytes give a result of 3,000,000 bytes for each lookup.
    for (int piece = 0; piece < 100; ++piece)
        many += "$[Piece]";
    ASSERT_TRUE(en.addString("Many", many));
    ASSERT_TRUE(en.addString("Small", "${ return 'small' }"));
    // Besides the bound, at most the two newest texts.
    const size_t bound = TranslationManager::MaxResultStoreBytes + 2 * (100 * PieceBytes + 4096);
    // Twenty lookups produce 60,000,000 bytes in total. The size is checked after each of them, so
    // growth in between would be noticed as well.
    for (int repeat = 0; repeat < 20; ++repeat) {
        ASSERT_EQ(manager.getString("Many").size(), 100 * PieceBytes);
        ASSERT_LE(manager.resultStoreBytes(), bound) << repeat;
    }
    // Small results follow until the large ones are no longer among the newest, so the store must
    // be back within its bound without the allowance used above.
    for (int text = 0; text < 3; ++text)
        EXPECT_EQ(manager.getString("Small"), "small");
    EXPECT_LE(manager.resultStoreBytes(), TranslationManager::MaxResultStoreBytes);

    // An unknown ID of 1 MiB, expanded over and over: each marker holds it whole.
    VariableSet vars;
    // The ID names no text, so each expand gives a marker with the full 1 MiB ID in it, and 16 of
    // them are made within a single request.
    EXPECT_EQ(manager.evaluateCode(
                  "local id = string.rep('u', 2^20) for i = 1, 16 do expand(id) end return 'done'", vars),
        "done");
    // The allowance is again two results, here sized for a marker of a little over 2^20 bytes.
    EXPECT_LE(manager.resultStoreBytes(), TranslationManager::MaxResultStoreBytes + 2 * ((1u << 20) + 4096));
}
