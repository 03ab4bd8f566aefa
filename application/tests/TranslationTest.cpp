// .lng files: the header attributes, the strings section, their refusals with the exact
// messages, and writing a translation back.
#include "application/src/Translation/Translation.h"
#include "application/src/Translation/XMLText.h"
#include "application/tests/TranslationFixture.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

using namespace Translation;

namespace {

// The start tag is left open on purpose: a case ends it with "/>" for a bare header, and
// withStrings ends it with ">" to put content inside. The codes are in upper case, so each ID
// check against "de/at" also shows that they are lowered on reading.
const char* const Header = "<Translation ISOLanguageID=\"DE\" ISOCountryID=\"AT\" EnglishLanguageName=\"German\" "
                           "EnglishCountryName=\"Austria\" LocalLanguageName=\"Deutsch\" "
                           "LocalCountryName=\"\xC3\x96sterreich\" WindowsLocaleID=\"0xc07\"";

// A text that does not parse is reported with the text itself but does not stop the test, since
// ASSERT macros cannot be used in a function that returns a value. The caller owns the document,
// and elements taken from it die with it.
std::unique_ptr<TiXmlDocument> parse(const std::string& text)
{
    auto document = std::make_unique<TiXmlDocument>();
    EXPECT_TRUE(parseXML(text, *document)) << text;
    return document;
}

// The expected ID, parent and locale are compared only when ok is true, and message only when it
// is false, so the unused half of a row holds fillers.
struct InfoCase {
    const char* name;
    std::string element;
    bool ok;
    const char* id;
    const char* parentID;
    int32_t localeID;
    const char* message; // the line logged, when any
};

// Supplies the required attributes except ISOCountryID and WindowsLocaleID, which each case must
// pass in. ISOCountryID has to be there even when empty, because a missing attribute is refused
// while an empty one is accepted.
std::string root(const std::string& attributes)
{
    return "<Translation ISOLanguageID=\"de\" EnglishLanguageName=\"German\" EnglishCountryName=\"\" "
           "LocalLanguageName=\"Deutsch\" LocalCountryName=\"\" "
        + attributes + "/>";
}

// The locale number is read with C prefixes: 1031, 0x407 (1024 + 7) and 02007 (2 * 512 + 7) are
// the same value. 0xffffffff is 4294967295, beyond int32_t, and becomes INT32_MAX instead of
// wrapping to -1. With a country the parent defaults to the bare language; without one it stays
// empty unless ParentID names it.
const InfoCase InfoCases[] = {
    { "CountryGivesParent", std::string(Header) + "/>", true, "de/at", "de", 0xc07, nullptr },
    { "NoCountry", root("ISOCountryID=\"\" WindowsLocaleID=\"1031\""), true, "de", "", 1031, nullptr },
    { "ParentLowered", root("ISOCountryID=\"\" WindowsLocaleID=\"1031\" ParentID=\"EN\""), true, "de", "en", 1031,
        nullptr },
    { "Hexadecimal", root("ISOCountryID=\"\" WindowsLocaleID=\"0x407\""), true, "de", "", 1031, nullptr },
    { "Octal", root("ISOCountryID=\"\" WindowsLocaleID=\"02007\""), true, "de", "", 1031, nullptr },
    { "EmptyLocale", root("ISOCountryID=\"\" WindowsLocaleID=\"\""), true, "de", "", 0, nullptr },
    { "LeadingBlanksAndSign", root("ISOCountryID=\"\" WindowsLocaleID=\"  -12\""), true, "de", "", -12, nullptr },
    { "Clamped", root("ISOCountryID=\"\" WindowsLocaleID=\"0xffffffff\""), true, "de", "", INT32_MAX, nullptr },
    { "LetterAfterNumber", root("ISOCountryID=\"\" WindowsLocaleID=\"1031x\""), false, "", "", 0,
        "Translation node with invalid WindowsLocaleID attribute" },
    { "MissingAttribute", "<Translation ISOLanguageID=\"de\" ISOCountryID=\"\" EnglishLanguageName=\"German\" "
                          "EnglishCountryName=\"\" LocalLanguageName=\"Deutsch\" WindowsLocaleID=\"1\"/>",
        false, "", "", 0, "Translation node without LocalCountryName attribute" },
    { "WrongRootName", "<Language/>", false, "", "", 0, "Invalid Translation root node" },
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// InfoCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class TranslationInfoTableTest : public testing::TestWithParam<InfoCase> {};

TEST_P(TranslationInfoTableTest, ReadsOrRefuses)
{
    const InfoCase& c = GetParam();
    // The capture has to exist before the header is read, or the refusal's line would be missed.
    LogTest::LogCapture capture;
    auto document = parse(c.element);
    TranslationInfo info;
    // A wrong result ends the case here, since the checks below depend on which way it went.
    ASSERT_EQ(info.readFromXML(*document->FirstChildElement()), c.ok);
    const auto messages = capture.messages();
    if (c.ok) {
        EXPECT_EQ(info.FID, c.id);
        EXPECT_EQ(info.FParentID, c.parentID);
        EXPECT_EQ(info.FWindowsLocaleID, c.localeID);
        EXPECT_TRUE(messages.empty());
    } else {
        // Reading stops at the first fault, so a refusal logs exactly one line. The assertion also
        // guards the access to messages[0].
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
    }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Headers, TranslationInfoTableTest, testing::ValuesIn(InfoCases),
    [](const auto& info) { return std::string(info.param.name); });

// The argument is raw XML, not escaped here, so a case can pass broken sections or several of
// them.
std::string withStrings(const std::string& strings) { return std::string(Header) + ">" + strings + "</Translation>"; }

} // namespace

// Loading is all or nothing. Each refused file must leave the ID and the strings as they were, and
// the accepted one at the end must replace both completely.
TEST(TranslationFileTest, LoadsStringsOrKeepsWhatItHad)
{
    TranslationTest::Languages languages;
    ::Translation::Translation& de = *languages.de;
    // Gives the translation something to lose, so a refusal that cleared the strings first would
    // be noticed.
    ASSERT_TRUE(de.addString("Old", "kept"));

    struct Refusal {
        std::string text;
        const char* message;
    };
    // The messages already say de/at although the translation is still called "de": they use the
    // ID from the file being read, which is taken over only when the whole file is accepted.
    const Refusal refusals[] = {
        { std::string(Header) + "/>", "Translation de/at contains no strings" },
        { withStrings("<Strings><String Value=\"x\"/></Strings>"), "String without ID in translation de/at" },
        { withStrings("<Strings><String ID=\"T\"/></Strings>"), "String T without Value in translation de/at" },
        { withStrings("<Strings><String ID=\"Title\" Value=\"a\"/><String ID=\"Title\" Value=\"b\"/></Strings>"),
            "Duplicate string ID Title in de/at" },
        { withStrings("<Strings/><Strings/>"), "Translation de/at contains multiple Strings sections" },
        { "<Language/>", "Could not load language XML" },
    };
    for (const Refusal& refusal : refusals) {
        // A new capture for each pass keeps the lines of earlier refusals out of the check.
        LogTest::LogCapture capture;
        auto document = parse(refusal.text);
        EXPECT_FALSE(de.loadFromXML(*document->FirstChildElement())) << refusal.text;
        const auto messages = capture.messages();
        ASSERT_FALSE(messages.empty());
        // Only the last line is compared, because a refusal can log more than one. For the wrong
        // root, reading the header logs its own message before "Could not load language XML".
        EXPECT_EQ(messages.back(), refusal.message);
        EXPECT_EQ(de.id(), "de");
        EXPECT_EQ(languages.manager.getString("Old"), "kept");
    }

    // Unknown elements and extra attributes are skipped without refusing the file. An empty ID and
    // an empty Value both count as present, unlike the missing ones refused above.
    auto document = parse(withStrings("<Other/><Strings><String ID=\"\" Value=\"empty id\"/><String ID=\"E\" "
                                      "Value=\"\"/><Unknown/><String ID=\"X\" Value=\"a &amp; $(V)\" Extra=\"1\"/>"
                                      "</Strings>"));
    ASSERT_TRUE(de.loadFromXML(*document->FirstChildElement()));
    EXPECT_EQ(de.id(), "de/at");
    // The three strings are those with the IDs "", "E" and "X"; the Unknown element adds none.
    EXPECT_EQ(de.strings().size(), 3u);
    // The old strings are replaced, not merged with the new ones.
    EXPECT_FALSE(de.hasString("Old"));
    // The manager must find the translation under the ID it took from the file, not under the "de"
    // it had before.
    ASSERT_TRUE(languages.manager.setLanguage("de/at"));
    VariableSet vars;
    vars.set("V", "v");
    EXPECT_EQ(languages.manager.getString("", vars), "empty id");
    EXPECT_EQ(languages.manager.getString("E", vars), "");
    // The entity is decoded by the XML parser first, and the variable is filled in afterwards,
    // when the string is fetched.
    EXPECT_EQ(languages.manager.getString("X", vars), "a & v");
}

// A text that does not parse is left out alone (the fallback languages show it), and written
// back as it was, for the translator to mend.
TEST(TranslationFileTest, TextsThatDoNotParseAreLeftOutAlone)
{
    TranslationTest::Languages languages;
    ::Translation::Translation& de = *languages.de;
    LogTest::LogCapture capture;
    std::string deep;
    // Builds 65 opening marks, one inside the other, with none closed, so the parser is led
    // through many levels before it can give up.
    for (int level = 0; level < 65; ++level)
        deep += "$(";
    // Each of the first four fails in its own way: an unclosed variable, unclosed code, deep
    // nesting, and a character reference that yields a zero byte. "Fine" comes last, to show that
    // reading goes on after them.
    auto document = parse(withStrings("<Strings>"
                                      "<String ID=\"Variable\" Value=\"Total: $(Count\"/>"
                                      "<String ID=\"Code\" Value=\"${ return 1\"/>"
                                      "<String ID=\"Deep\" Value=\"" + deep + "\"/>"
                                      "<String ID=\"Nul\" Value=\"a&#0;b\"/>"
                                      "<String ID=\"Fine\" Value=\"fine\"/>"
                                      "</Strings>"));
    // Broken texts do not make the load fail, unlike the structural faults such as a duplicate ID.
    ASSERT_TRUE(de.loadFromXML(*document->FirstChildElement()));
    const auto messages = capture.messages();
    const char* const broken[] = { "Variable", "Code", "Deep", "Nul" };
    for (const char* id : broken) {
        const std::string message = std::string("String ") + id + " in translation de/at cannot be parsed; it is left out";
        // The line may stand anywhere in the log, as one load reports several strings.
        EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << message;
        EXPECT_FALSE(de.hasString(id)) << id;
    }
    EXPECT_TRUE(de.hasString("Fine"));

    TiXmlElement saved("Translation");
    ASSERT_TRUE(de.saveToXML(saved));
    std::map<std::string, std::string> written;
    // The overloads taking a std::string return a pointer to the stored std::string, so a value is
    // copied with its full length.
    for (const TiXmlElement* string = saved.FirstChildElement("Strings")->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String"))
        written[*string->Attribute(std::string("ID"))] = *string->Attribute(std::string("Value"));
    // The four left-out texts are written along with "Fine", so saving loses nothing of what was
    // loaded.
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written["Variable"], "Total: $(Count");
    EXPECT_EQ(written["Deep"], deep);

    // Mended, or removed, it is gone from the left-out texts.
    ASSERT_TRUE(de.addString("Variable", "Total: $(Count)"));
    EXPECT_TRUE(de.hasString("Variable"));
    // A left-out text can be removed although hasString denies it. The second call finds nothing
    // and returns false.
    EXPECT_TRUE(de.removeString("Code"));
    EXPECT_FALSE(de.removeString("Code"));
    // Saves into the element used before. The earlier contents must be dropped, or the loop below
    // would still count the first Strings section.
    ASSERT_TRUE(de.saveToXML(saved));
    size_t count = 0;
    for (const TiXmlElement* string = saved.FirstChildElement("Strings")->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String"))
        ++count;
    // Five texts less the removed "Code". The mended "Variable" counts once, as its broken version
    // is not written beside the new one.
    EXPECT_EQ(count, 4u);
}

// Such texts parse, so unlike the broken ones above they stay known under their IDs, but fetching
// them yields a fixed marker instead of running the code.
TEST(TranslationFileTest, TextsThatPasteIntoCodeAreRefusedAlone)
{
    TranslationTest::Languages languages;
    ::Translation::Translation& de = *languages.de;
    LogTest::LogCapture capture;
    // A name from a medium pasted into code would run as code ("IMG" .. _VERSION .. "").
    auto document = parse(withStrings("<Strings>"
                                      "<String ID=\"Name\" Value=\"${ return &quot;$(FileName)&quot; }\"/>"
                                      "<String ID=\"Ref\" Value=\"${ return '$[Other]' }\"/>"
                                      "<String ID=\"Code\" Value=\"${ return ${ return 1 } }\"/>"
                                      "<String ID=\"Fine\" Value=\"${ return 'ok' } $(FileName)\"/>"
                                      "</Strings>"));
    ASSERT_TRUE(de.loadFromXML(*document->FirstChildElement()));
    const auto messages = capture.messages();
    // These cover the three kinds of group inside code: a variable, a reference to another string,
    // and nested code. Quotes around the group make no difference.
    for (const char* id : { "Name", "Ref", "Code" }) {
        const std::string message
            = std::string("String ") + id + " in translation de/at pastes a variable or string into code";
        EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << message;
    }
    ASSERT_TRUE(languages.manager.setLanguage("de/at"));
    VariableSet vars;
    // The value closes a quote and continues as Lua, so the output would show it if the value were
    // ever pasted into code.
    vars.set("FileName", "\" .. _VERSION .. \"");
    for (const char* id : { "Name", "Ref", "Code" })
        EXPECT_EQ(languages.manager.getString(id, vars), "[REFUSED CODE]") << id;
    // Here the group stands after the code, not in it, so the value is inserted as plain text and
    // comes out unchanged.
    EXPECT_EQ(languages.manager.getString("Fine", vars), "ok \" .. _VERSION .. \"");
    // Saved as it was read.
    TiXmlElement saved("Translation");
    // Saving must give the source text, not the marker that getString returns.
    ASSERT_TRUE(de.saveToXML(saved));
    TiXmlDocument written;
    written.InsertEndChild(saved);
    EXPECT_NE(printXML(written).find("$(FileName)"), std::string::npos);
}

TEST(TranslationFileTest, WritesAndReadsBack)
{
    TranslationTest::Languages languages;
    // The values carry what a writer must escape: a line break, angle brackets, quotes and a
    // non-ASCII letter. B is placed before A to show the ordering on output.
    auto document = parse(withStrings("<Strings><String ID=\"B\" Value=\"two\nlines &lt;$(x)&gt; &quot;q&quot;\"/>"
                                      "<String ID=\"A\" Value=\"\xC3\xA9${ return 1 }\"/></Strings>"));
    ASSERT_TRUE(languages.de->loadFromXML(*document->FirstChildElement()));

    // The target starts with another name, an attribute and a child, all of which saving has to
    // clear away.
    TiXmlElement written("Anything");
    written.SetAttribute("Stale", "1");
    written.InsertEndChild(TiXmlElement("Child"));
    ASSERT_TRUE(languages.de->saveToXML(written));
    TiXmlDocument out;
    out.InsertEndChild(written);
    const std::string text = printXML(out);
    // rfind with position 0 matches only at the start of the text, so this compares the complete
    // first tag. The codes are lowered, the locale is in hexadecimal, and ParentID appears
    // although the source had none, because it was derived from the country.
    EXPECT_EQ(text.rfind("<Translation ISOLanguageID=\"de\" ISOCountryID=\"at\" EnglishLanguageName=\"German\" "
                         "EnglishCountryName=\"Austria\" LocalLanguageName=\"Deutsch\" "
                         "LocalCountryName=\"\xC3\x96sterreich\" WindowsLocaleID=\"0xc07\" ParentID=\"de\">\n",
                  0),
        0u)
        << text;
    EXPECT_EQ(text.find("Child"), std::string::npos);
    // Strings are written in the order of their IDs, not in that of the source.
    EXPECT_LT(text.find("ID=\"A\""), text.find("ID=\"B\""));

    // A second set of languages ensures that what is compared comes from the written text alone.
    TranslationTest::Languages again;
    auto reread = parse(text);
    ASSERT_TRUE(again.de->loadFromXML(*reread->FirstChildElement()));
    EXPECT_EQ(again.de->info(), languages.de->info());
    // The size is checked first, since at() in the loop would throw for an ID that is absent.
    ASSERT_EQ(again.de->strings().size(), 2u);
    for (const auto& [id, entry] : languages.de->strings())
        EXPECT_EQ(again.de->strings().at(id)->FSource, entry->FSource) << id;
}

// A control character (a zero byte among them, where the parser stopped without a word) makes
// no well-formed XML: such a file is refused whole, as it would not read back the same once saved.
TEST(TranslationFileTest, ControlCharactersAreRefused)
{
    // The zero byte needs the count constructor, because a literal "\0" would be taken as an empty
    // string and the case would test nothing.
    for (const std::string& bad : { std::string("\x1b"), std::string(1, '\0'), std::string("\x01") }) {
        TiXmlDocument document;
        EXPECT_FALSE(parseXML(withStrings("<Strings><String ID=\"A\" Value=\"x" + bad + "y\"/></Strings>"), document));
    }
    TiXmlDocument document;
    // Tab, carriage return and line feed are the control characters XML allows, so ordinary layout
    // must still parse.
    EXPECT_TRUE(parseXML(withStrings("<Strings>\r\n\t<String ID=\"A\" Value=\"x\"/></Strings>"), document));
}

// Covers saving the header alone: what is required, what is left out, and which values change on
// the way back.
TEST(TranslationFileTest, DescriptionWritingRules)
{
    TranslationInfo info;
    info.FISOLanguageID = "de";
    info.FISOCountryID = "at";
    info.FLocalLanguageName = "Deutsch";
    info.FWindowsLocaleID = -1;
    TiXmlElement element("Translation");
    EXPECT_FALSE(info.saveToXML(element)); // no English language name
    // The check comes before any writing, so a refused save leaves the element untouched.
    EXPECT_EQ(element.FirstAttribute(), nullptr);
    info.FEnglishLanguageName = "German";
    info.FParentID = ""; // present and empty in a file: not written, and read back as de
    ASSERT_TRUE(info.saveToXML(element));
    // The locale is written as its unsigned 32-bit pattern, so -1 gives eight f digits.
    EXPECT_EQ(*element.Attribute(std::string("WindowsLocaleID")), "0xffffffff");
    EXPECT_EQ(element.Attribute(std::string("ParentID")), nullptr);
    TranslationInfo back;
    ASSERT_TRUE(back.readFromXML(element));
    // This value does not survive the round trip: 0xffffffff reads as 4294967295 and is clamped to
    // 2147483647.
    EXPECT_EQ(back.FWindowsLocaleID, INT32_MAX);
    EXPECT_EQ(back.FParentID, "de");
}
