// Definitions and samples: what lookups record, the sample limit, and the two files.
#include "application/src/Translation/TranslationManager.h"
#include "application/tests/TranslationFixture.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

using namespace Translation;

namespace {

// Checks what a manager remembers about lookups: definitions keep the variable names seen for an
// ID, samples keep whole variable sets. The cases turn recording on, look texts up or read XML,
// and compare the records or the files written from them. readText and written take a flag that
// chooses between the sample and the definition format, so both go through the same path. The
// fixture supplies a manager with "de" as its current language.
VariableSet one(const std::string& name, const std::string& value)
{
    VariableSet vars;
    vars.set(name, value);
    return vars;
}

// The stream is given the pointer and length of text, which outlives the call, so no scratch file
// is needed for reading.
bool readText(TranslationManager& manager, const std::string& text, bool samples)
{
    Utils::PointerRandomAccessStream stream(text.data(), text.size());
    return samples ? manager.readSamples(stream) : manager.readDefinitions(stream);
}

std::string written(const TranslationManager& manager, bool samples, ScratchFolder& folder)
{
    const std::string path = folder / (samples ? "lng.smp" : "lng.def");
    {
        // The inner block ends the life of the file object before xmllint and cat open the same
        // path.
        Files::File file(path);
        EXPECT_TRUE(file.create(false));
        EXPECT_TRUE(samples ? manager.writeSamples(file) : manager.writeDefinitions(file));
    }
    // Without xmllint this check is skipped, and the callers' comparison of the text still
    // applies.
    if (!ShellTest::runCommand("command -v xmllint").empty()) {
        EXPECT_EQ(ShellTest::runCommand("xmllint --noout '" + path + "' 2>&1 && echo ok"), "ok\n");
    }
    return ShellTest::runCommand("cat '" + path + "'");
}

} // namespace

TEST(TranslationRecordsTest, LookupsRecordDefinitionsAndSamples)
{
    TranslationTest::Languages languages;
    TranslationManager& manager = languages.manager;
    ASSERT_TRUE(languages.de->addString("Id", "$(N)"));
    manager.setDefinitionEnabled(true);
    manager.setSamplingEnabled(true);

    (void)manager.getString("Id");
    // The text contains $(N), yet no name is recorded: names come from the variables passed to the
    // lookup, not from the text.
    ASSERT_EQ(manager.definitions().count("Id"), 1u);
    EXPECT_TRUE(manager.definitions().at("Id")->FVariables.empty());
    EXPECT_EQ(manager.getSampleCount("Id"), 0u); // no variables, no globals

    // Values 0 to 25 are 26 different samples for 25 places, so "0" is dropped and "1" becomes the
    // oldest. The repeated "25" below adds nothing.
    for (int i = 0; i < 26; ++i)
        (void)manager.getString("Id", one("N", std::to_string(i)));
    (void)manager.getString("Id", one("N", "25")); // equal to a stored one
    ASSERT_EQ(manager.getSampleCount("Id"), 25u);
    EXPECT_EQ(manager.getSample("Id", 0)->get("N"), "1"); // the 26th pushed out the oldest
    // An index past the last sample gives a null pointer.
    EXPECT_EQ(manager.getSample("Id", 25), nullptr);
    EXPECT_EQ(manager.definitions().at("Id")->FVariables, (std::set<std::string> { "N" }));

    // Samples carry the globals; a lookup equals a stored sample only with them.
    manager.globalVariables().set("G", "g");
    // 0 lifts the limit, so the next samples are added without pushing out old ones.
    manager.setSamplesPerString(0);
    (void)manager.getString("Id", one("N", "x"));
    (void)manager.getString("Id", one("N", "x"));
    // 25 + 2: both lookups passed only N, while the stored sample also has G, so the second did
    // not count as equal to the first.
    EXPECT_EQ(manager.getSampleCount("Id"), 27u);
    EXPECT_EQ(manager.getSample("Id", 25)->get("G"), "g");
    VariableSet withGlobal = one("N", "x");
    withGlobal.set("G", "g");
    (void)manager.getString("Id", withGlobal);
    // This lookup passes N and G, equals a stored sample and adds nothing.
    EXPECT_EQ(manager.getSampleCount("Id"), 27u);

    // Removes the text from the translation together with its definition and samples.
    manager.removeString("Id");
    EXPECT_EQ(manager.definitions().count("Id"), 0u);
    EXPECT_EQ(manager.getSampleCount("Id"), 0u);
    EXPECT_FALSE(languages.de->hasString("Id"));
}

TEST(TranslationRecordsTest, DefinitionFiles)
{
    ScratchFolder folder;
    TranslationTest::Languages languages;
    TranslationManager& manager = languages.manager;
    // Without definitions the file is still valid, with an empty root element.
    EXPECT_EQ(written(manager, false, folder),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<TranslationDefinition />\n");

    EXPECT_FALSE(readText(manager, "<String ID=\"a\"/>", false)); // wrong root
    EXPECT_FALSE(readText(manager, "not xml", false));
    // The entry without an ID comes first and ends the reading, so the valid "a" behind it is not
    // taken.
    EXPECT_FALSE(readText(manager, "<TranslationDefinition><String/><String ID=\"a\"/></TranslationDefinition>", false));
    EXPECT_TRUE(manager.definitions().empty());
    EXPECT_FALSE(readText(manager,
        "<TranslationDefinition><String ID=\"a\"><Variable Name=\"x\"/><Variable/></String>"
        "<String ID=\"b\"/><String/></TranslationDefinition>",
        false));
    // The reader answered false but kept what it had read: "a" with x, and "b", which follows the
    // bad variable in "a".
    EXPECT_EQ(manager.definitions().size(), 2u);
    // A second file adds to the first: y joins x under "a". The unknown element is passed over
    // without making the result false.
    EXPECT_TRUE(readText(manager,
        "<TranslationDefinition><String ID=\"a\"><Variable Name=\"y\"/></String><Other/></TranslationDefinition>", false));
    EXPECT_EQ(manager.definitions().at("a")->FVariables, (std::set<std::string> { "x", "y" }));
    EXPECT_EQ(written(manager, false, folder),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<TranslationDefinition>\n"
        "    <String ID=\"a\">\n"
        "        <Variable Name=\"x\" />\n"
        "        <Variable Name=\"y\" />\n"
        "    </String>\n"
        "    <String ID=\"b\" />\n"
        "</TranslationDefinition>\n");
}

TEST(TranslationRecordsTest, SampleFilesAndRegeneration)
{
    ScratchFolder folder;
    TranslationTest::Languages languages;
    TranslationManager& manager = languages.manager;
    manager.setSamplingEnabled(true);
    EXPECT_TRUE(readText(manager,
        "<TranslationSamples><String ID=\"a\"><Sample><Variable Name=\"x\" Value=\"1\"/><Variable Name=\"y\"/>"
        "<Variable Name=\"x\" Value=\"2\"/></Sample><Sample><Variable Name=\"z\" Value=\"&lt;\"/></Sample></String>"
        "</TranslationSamples>",
        true));
    ASSERT_EQ(manager.getSampleCount("a"), 2u);
    // The variable y has no Value and is left out, and x keeps its first value 1 rather than the
    // later 2. The reader still answers true.
    EXPECT_EQ(manager.getSample("a", 0)->variables(), (std::map<std::string, std::string> { { "x", "1" } }));
    const std::string text = written(manager, true, folder);
    EXPECT_EQ(text,
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<TranslationSamples>\n"
        "    <String ID=\"a\">\n"
        "        <Sample>\n"
        "            <Variable Name=\"x\" Value=\"1\" />\n"
        "        </Sample>\n"
        "        <Sample>\n"
        "            <Variable Name=\"z\" Value=\"&lt;\" />\n"
        "        </Sample>\n"
        "    </String>\n"
        "</TranslationSamples>\n");
    // The root element decides, so a definition file is not accepted as samples.
    EXPECT_FALSE(readText(manager, "<TranslationDefinition/>", true));

    ASSERT_TRUE(languages.de->addString("a", "$(x)"));
    ASSERT_TRUE(languages.de->addString("b", "plain"));
    // Switched off on purpose: regenerating has to work regardless and must leave the switch as it
    // found it.
    manager.setSamplingEnabled(false);
    manager.regenerateSamples();
    EXPECT_FALSE(manager.samplingEnabled());
    // The samples are {x} and {z}, as before; looking the text up with them must not store them
    // twice.
    EXPECT_EQ(manager.getSampleCount("a"), 2u);
    // The names come from both samples, so z is listed although the text "$(x)" does not use it.
    // "b" has no samples but gets a definition as well.
    EXPECT_EQ(manager.definitions().at("a")->FVariables, (std::set<std::string> { "x", "z" }));
    EXPECT_EQ(manager.definitions().count("b"), 1u);
}
