// The XML settings store: its layout, names that XML cannot carry, checks by xmllint and by
// Python's reader, refused files, create on a missing, a good and a damaged file, read-only
// and unusable stores, and a save that fails.
#include "application/src/Configuration/StoreXMLFile.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Configuration;

namespace {

// Gives each byte as two lower-case digits, so that names and texts holding tabs, line breaks,
// slashes or invalid UTF-8 cannot break the listing's fields, lines or paths. "\xc3\xbc" becomes
// "c3bc", and an empty text stays empty.
std::string hex(std::string_view bytes)
{
    std::string result;
    char digits[3];
    for (const char c : bytes) {
        // Where char is signed, 0xc3 without the cast would widen to ffffffc3, and the three-byte
        // buffer would cut that to "ff".
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        result += digits;
    }
    return result;
}

// The listing read_settings.py prints, made from a tree in memory.
void list(const ConfigNode& node, const std::string& path, std::string& out)
{
    // The root has an empty path and so adds no leading slash: Main inside Windows is listed as
    // "57696e646f7773/4d61696e".
    const std::string prefix = path.empty() ? "" : path + "/";
    // Groups come before entries at each level. The listing is compared with the Python output as
    // one text, so the order here has to match the script's.
    for (int32_t i = 0; i < node.groupCount(); ++i) {
        const std::string childPath = prefix + hex(node.groupAt(i).name());
        out += childPath + "\tGroup\t\n";
        list(node.groupAt(i), childPath, out);
    }
    for (int32_t i = 0; i < node.nodeCount(); ++i) {
        const ConfigValue& entry = node.nodeAt(i);
        const std::string entryPath = prefix + hex(entry.name());
        // An entry of any other type adds no line. That is why awkwardTree's Unset entry, which
        // the file lacks, does not make the listings differ.
        if (entry.type() == ConfigValue::vtInteger) {
            out += entryPath + "\tInteger\t" + std::to_string(entry.getInt()) + "\n";
        } else if (entry.type() == ConfigValue::vtString) {
            out += entryPath + "\tString\t" + hex(entry.getString()) + "\n";
        } else if (entry.type() == ConfigValue::vtFloat) {
            const float value = entry.getFloat();
            char bytes[4];
            // The raw bytes, in the machine's own order, show a change in the last bit that a
            // printed decimal could hide.
            std::memcpy(bytes, &value, 4);
            out += entryPath + "\tFloat\t" + hex(std::string_view(bytes, 4)) + "\n";
        }
    }
}

std::string listing(const ConfigNode& tree)
{
    std::string out;
    list(tree, "", out);
    return out;
}

// Runs a shell command and returns its output with the error stream mixed in, so that a failed
// check can show the tool's own message. The status is the raw one from pclose: 0 for a clean
// exit, -1 if the pipe could not be opened. Callers quote their paths for the shell.
std::string run(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t count = 0;
    // Reads to the end before pclose, so the command can't stall on a full pipe. The buffer has no
    // terminating null, hence the append by count.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    status = pclose(pipe);
    return output;
}

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text has left its buffer
    // before a store opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

// Names and texts that XML cannot carry as they are, and the other entry types.
std::unique_ptr<ConfigNode> awkwardTree()
{
    auto tree = std::make_unique<ConfigNode>("", "");
    // A slash separates groups in a node path, but in a value it is plain text.
    tree->node("Language").setString("de/at");
    tree->node("Windows/Main/Left").setInt(-120);
    // 0.1 has no exact binary form, so the written digits must be enough to read back the very
    // same float.
    tree->node("Windows/Main/Zoom").setFloat(0.1f);
    tree->node("Windows/Main/Big").setFloat(1234567.0f); // six digits would lose it
    // Besides the markup signs and both quotes, the line break and tab matter: an XML parser turns
    // them into spaces when they stand unescaped in an attribute.
    tree->group("with space").node("1digit").setString("<&>\"'\n\ttext");
    // This name already looks like an escape. Written unchanged, it would read back as "A", the
    // character 0x41.
    tree->group("_x41_").node("").setString("");
    // XML 1.0 forbids the character 0x01 even as a reference, and the byte 0xff never occurs in
    // UTF-8.
    tree->node("a:b").setString("control \x01 and invalid \xff bytes");
    tree->node("\xc3\xbcml\xc3\xa4ut").setString("\xc3\xbc");
    // Both characters are allowed inside an XML name, but neither may start one.
    tree->node("-.").setInt(0);
    tree->node("Unset"); // type 0: not written
    return tree;
}

} // namespace

// DebugLog is added before Windows, yet the expected text has the group first. Each level indents
// by two spaces, and the entry that was never set is missing.
TEST(StoreXMLFileTest, LayoutNodesBeforeEntries)
{
    ConfigNode tree("", "");
    tree.node("DebugLog").setInt(1);
    tree.node("Windows/Main/Width").setInt(800);
    tree.node("Language").setString("en");
    tree.node("Scale").setFloat(1.5f);
    tree.node("Nothing");
    EXPECT_EQ(StoreXMLFile::toXML(tree),
        "<Config Type=\"Group\">\n"
        "  <Windows Type=\"Group\">\n"
        "    <Main Type=\"Group\">\n"
        "      <Width Type=\"Integer\" Value=\"800\" />\n"
        "    </Main>\n"
        "  </Windows>\n"
        "  <DebugLog Type=\"Integer\" Value=\"1\" />\n"
        "  <Language Type=\"String\" Value=\"en\" />\n"
        "  <Scale Type=\"Float\" Value=\"1.5\" />\n"
        "</Config>\n");
}

TEST(StoreXMLFileTest, NamesAreEscapedAndReadBackEqual)
{
    // "_", "_x", "__x" and "_x41_" are beginnings or whole forms of the escape itself; decoding
    // must not mistake them for one.
    const char* names[] = { "", "plain", "with space", "1digit", "_x41_", "_x", "x_", "a:b", "-", ".a",
        "\xc3\xbc", "tab\there", "_", "__x" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string element = StoreXMLFile::encodeName(name);
        std::string back;
        ASSERT_TRUE(StoreXMLFile::decodeName(element, back));
        EXPECT_EQ(back, name) << element;
        // Stricter than XML, which would allow the umlaut and the colon: element names stay within
        // ASCII letters, digits and three signs, so no name can be taken for a namespace prefix.
        for (const char c : element)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') << element;
    }
    EXPECT_EQ(StoreXMLFile::encodeName("Windows"), "Windows");
    EXPECT_EQ(StoreXMLFile::encodeName("with space"), "with_x20_space");
}

TEST(StoreXMLFileTest, WrittenFilesPassXmllintAndPythonReadsTheSameTree)
{
    ScratchFolder folder;
    // Neither folder exists yet, so save has to create both.
    const std::string path = folder / "deeper/still/settings.xml";
    StoreXMLFile store(path);
    const auto tree = awkwardTree();
    ASSERT_TRUE(store.save(tree.get()));

    int status = 0;
    const std::string lint = run("xmllint --noout '" + path + "'", status);
    EXPECT_EQ(status, 0) << lint;
    const std::string python
        = run(std::string("python3 '") + TEST_DATA_DIR + "/read_settings.py' '" + path + "'", status);
    EXPECT_EQ(status, 0) << python;
    // Python's reader shares no code with the store. A mistake that the writer and load() make
    // alike would pass the round trip below but fail here.
    EXPECT_EQ(python, listing(*tree));

    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(listing(*loaded), listing(*tree));
    // The permissions are compared exactly: 0700 for the created folder and 0600 for the file, so
    // other users get no access.
    EXPECT_EQ(std::filesystem::status(folder / "deeper").permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(path).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(StoreXMLFileTest, FilesThatDoNotLoad)
{
    struct Case {
        const char* what;
        const char* text;
    };
    // One bad entry refuses the whole file: in the first case the valid A is not returned without
    // B. Type names are case-sensitive, and hexadecimal text needs two digits for each byte.
    const Case cases[] = {
        { "integer without value",
            "<Config Type=\"Group\"><A Type=\"Integer\" Value=\"1\"/><B Type=\"Integer\"/></Config>" },
        { "string without value", "<Config Type=\"Group\"><S Type=\"String\"/></Config>" },
        { "float without value", "<Config Type=\"Group\"><S Type=\"Float\"/></Config>" },
        { "no type", "<Config Type=\"Group\"><A Value=\"1\"/></Config>" },
        { "unknown type", "<Config Type=\"Group\"><A Type=\"integer\" Value=\"1\"/></Config>" },
        { "bad hexadecimal text", "<Config Type=\"Group\"><A Type=\"String\" ValueHex=\"0\"/></Config>" },
        { "not XML", "<Config Type=\"Group\"><A Type=\"Integer\" Value=\"1\"" },
        { "empty", "" },
        { "a comment only", "<!-- nothing -->" },
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "settings.xml";
        writeText(path, c.text);
        StoreXMLFile store(path);
        EXPECT_EQ(store.load(), nullptr);
        EXPECT_EQ(fileText(path), c.text); // a failed load leaves the file alone
    }
    EXPECT_EQ(StoreXMLFile(folder / "missing.xml").load(), nullptr);

    // Any root element name, and nested groups read into nodes of the root.
    const std::string path = folder / "other.xml";
    // The root needs no Type here. An integer is read past leading spaces and up to the first
    // other character, so " 12px" gives 12, and a float may have a sign and an exponent: "+2.5e1"
    // is 25.
    writeText(path,
        "<?xml version=\"1.0\"?><Settings><W Type=\"Group\"><H Type=\"Integer\" Value=\" 12px\"/>"
        "<F Type=\"Float\" Value=\"+2.5e1\"/></W></Settings>");
    const auto tree = StoreXMLFile(path).load();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->findNode("W/H")->getInt(), 12);
    EXPECT_EQ(tree->findNode("W/F")->getFloat(), 25.0f);
}

TEST(StoreXMLFileTest, CreateKeepsGoodFilesAndMovesDamagedOnesAside)
{
    ScratchFolder folder;
    const std::string path = folder / "p/settings.xml";
    StoreXMLFile store(path);
    LogTest::LogCapture capture;
    // True means that create wrote a new, empty store; it also makes the missing folder p.
    EXPECT_TRUE(store.create());
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.load()->nodeCount(), 0);
    EXPECT_FALSE(store.create()); // it exists

    ConfigNode tree("", "");
    tree.node("Kept").setInt(5);
    ASSERT_TRUE(store.save(&tree));
    EXPECT_FALSE(store.create());
    EXPECT_EQ(store.load()->findNode("Kept")->getInt(), 5);

    // The text stops inside an attribute name, as in a file that was only partly written.
    const std::string damaged = "<Config Type=\"Group\"><Kept Type=\"Integer\" Val";
    writeText(path, damaged);
    EXPECT_TRUE(store.create());
    EXPECT_EQ(fileText(path + ".bad"), damaged); // never overwritten unread
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.load()->nodeCount(), 0);
    bool warned = false;
    // Both marks must stand in the same line, so an unrelated warning does not count.
    for (const auto& line : capture.lines())
        warned |= line.find("(warning)") != std::string::npos && line.find(".bad") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST(StoreXMLFileTest, StoresThatMustNotWrite)
{
    ScratchFolder folder;
    const std::string path = folder / "ro/settings.xml";
    ConfigNode tree("", "");
    tree.node("A").setInt(1);

    // The second argument makes the store read-only. It must not even create the folder, which the
    // check below confirms.
    StoreXMLFile readOnly(path, true);
    EXPECT_FALSE(readOnly.create());
    EXPECT_FALSE(readOnly.save(&tree));
    EXPECT_FALSE(std::filesystem::exists(folder / "ro"));
    // An ordinary store writes the file first, so that the read-only one has something to load.
    ASSERT_TRUE(StoreXMLFile(path).save(&tree));
    const std::string before = fileText(path);
    EXPECT_TRUE(readOnly.load());
    writeText(path, "garbage");
    EXPECT_FALSE(readOnly.create()); // a damaged file is not moved either
    EXPECT_EQ(fileText(path), "garbage");

    StoreXMLFile unusable("");
    EXPECT_FALSE(unusable.create());
    EXPECT_EQ(unusable.load(), nullptr);
    EXPECT_FALSE(unusable.save(&tree));
    EXPECT_FALSE(StoreXMLFile(folder / "x.xml").save(nullptr));
}

TEST(StoreXMLFileTest, AFailedSaveKeepsTheOldFileAndIsLogged)
{
    ScratchFolder folder;
    // The target is a folder: the new file cannot be renamed over it.
    const std::string path = folder / "settings.xml";
    std::filesystem::create_directory(path);
    std::filesystem::create_directory(folder / "file");
    // A plain file in the place of a parent folder makes the second save fail before it has
    // anywhere to write.
    writeText(folder / "blocked", "x");
    ConfigNode tree("", "");
    tree.node("A").setInt(1);
    LogTest::LogCapture capture;
    EXPECT_FALSE(StoreXMLFile(path).save(&tree));
    EXPECT_FALSE(StoreXMLFile(folder / "blocked/settings.xml").save(&tree)); // a file where a folder must be
    std::vector<std::string> lines;
    // Trace lines are dropped; what remains must be exactly one error for each of the two failed
    // saves.
    for (const auto& line : capture.lines()) {
        if (line.find("(trace)") == std::string::npos)
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_NE(line.find("(error)"), std::string::npos) << line;
        EXPECT_NE(line.find("Could not save the settings"), std::string::npos) << line;
    }
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(fileText(folder / "blocked"), "x");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    // The three are the folders settings.xml and file, and the plain file blocked.
    EXPECT_EQ(entries, 3u); // no temporary file left behind
}

TEST(StoreXMLFileTest, TildeStandsForHome)
{
    const char* home = std::getenv("HOME");
    // Building a std::string from a null pointer is undefined, so the test is skipped first.
    if (!home)
        GTEST_SKIP() << "HOME is not set";
    EXPECT_EQ(StoreXMLFile("~/.config/x.xml").fileName(), std::string(home) + "/.config/x.xml");
    EXPECT_EQ(StoreXMLFile("/abs/x.xml").fileName(), "/abs/x.xml");
}
