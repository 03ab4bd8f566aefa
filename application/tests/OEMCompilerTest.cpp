// The OEM compiler and its way back: a source of every value type and the programs' own
// sources go to the binary file and back to the same text, pictures and bytes; sources with
// faults are refused with the line that holds them.
#include "application/src/OEM/File.h"
#include "application/tests/MemoryStreams.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty text and no error, so
// callers that care whether it exists check that themselves.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The stream is a temporary and closes with this statement, so a program started next sees the
    // whole text. An earlier file of that name is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the command in a shell and returns its normal and error output as one text. status is 0
// only when the command succeeded, and -1 when it could not be started at all.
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
    // The output is read to its end before pclose waits for the program, so a program with much to
    // say cannot get stuck on a full pipe. Appending by count also keeps zero bytes.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    status = pclose(pipe);
    return output;
}

std::string quoted(const std::filesystem::path& path)
{
    // Within single quotes the shell takes a path with blanks as one argument.
    return "'" + path.string() + "'";
}

// Compiles the source, dumps the result into a folder of its own and compiles the dump: the
// dump must equal the source folder (text and blob files) and both binaries must be equal.
void expectRoundTrip(const std::filesystem::path& source, const ScratchFolder& scratch)
{
    // This file stays in the scratch folder after the function returns, and the tests read it from
    // there.
    const auto binary = scratch.path() / "first.OEM";
    int status = 0;
    std::string output = run(std::string(OEMC_PROGRAM) + " " + quoted(source) + " " + quoted(binary), status);
    ASSERT_EQ(status, 0) << output;

    const auto dumped = scratch.path() / "dump";
    // A fresh folder, so that the listing below contains only what the dump program wrote.
    std::filesystem::create_directory(dumped);
    const auto dumpedSource = dumped / source.filename();
    output = run(std::string(OEMDUMP_PROGRAM) + " " + quoted(binary) + " " + quoted(dumpedSource), status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(fileText(dumpedSource), fileText(source));
    for (const auto& entry : std::filesystem::directory_iterator(dumped)) {
        const auto original = source.parent_path() / entry.path().filename();
        // Checked on its own because fileText gives an empty text for a missing file, which would
        // equal an empty blob file. The loop finds files that the dump has too many; one that it
        // lacks makes the second compile fail.
        EXPECT_TRUE(std::filesystem::exists(original)) << entry.path().filename() << " has no source";
        EXPECT_EQ(fileText(entry.path()), fileText(original)) << entry.path().filename();
    }

    const auto second = scratch.path() / "second.OEM";
    output = run(std::string(OEMC_PROGRAM) + " " + quoted(dumpedSource) + " " + quoted(second), status);
    ASSERT_EQ(status, 0) << output;
    // With the same text and the same blobs the compiler must give the same bytes, so nothing in
    // the binary may depend on folder or file name.
    EXPECT_EQ(fileText(second), fileText(binary)) << TestStreams::hexDump(fileText(second));
}

} // namespace

// The round trip alone would not notice a value that is misread the same way both times, so the
// compiled file is also read by OEM::File and compared with known values.
TEST(OEMCompilerTest, EveryValueTypeGoesThereAndBack)
{
    ScratchFolder scratch;
    expectRoundTrip(std::filesystem::path(TEST_DATA_DIR) / "oem/sample.xml", scratch);

    const std::string data = fileText(scratch.path() / "first.OEM");
    Utils::PointerRandomAccessStream stream(data.data(), data.size());
    OEM::File file;
    ASSERT_TRUE(file.read(stream));
    const OEM::Group& root = file.root();
    EXPECT_TRUE(root.value("Switch").content().asBool());
    EXPECT_EQ(root.value("Count").content().asInt(), INT32_MIN);
    EXPECT_EQ(root.value("BackgroundColor").content().asInt(), 0x00FFEEDD);
    // One above the smallest int64, which C++ cannot write as a plain literal.
    EXPECT_EQ(root.value("Big").content().asInt64(), -9223372036854775807);
    // Compared exactly and not within a tolerance: the decimal text must become the nearest float,
    // and likewise the nearest double below.
    EXPECT_EQ(root.value("Ratio").content().asFloat(), 0.1f);
    EXPECT_EQ(root.value("Precise").content().asDouble(), 3.141592653589793);
    // The literal is split after \xaf because the "c" of "code" is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_EQ(root.value("Text").content().asString(), "a < b & \"c\" 'd' \xc3\xbc" "n\xc3\xaf" "code");
    EXPECT_EQ(root.value("Brand").type(), "Hidden");
    EXPECT_EQ(root.value("Choice").content().selectedIndex(), 1);
    // An empty list item keeps its place instead of being dropped.
    EXPECT_EQ(root.value("Choice").content().listItem(2), "");
    // -1 stands for a list in which nothing is selected.
    EXPECT_EQ(root.value("Unselected").content().selectedIndex(), -1);
    EXPECT_EQ(root.value("NoItems").content().listCount(), 0);
    EXPECT_EQ(root.value("Nothing").content().type(), OEM::vtBlob);
    // A type may itself contain a bar.
    EXPECT_EQ(root.group("Pictures").type(), "B|C");
    EXPECT_EQ(root.value("Pictures/Logo").content().blobSize(),
        std::filesystem::file_size(std::filesystem::path(TEST_DATA_DIR) / "oem/Pictures.Logo.png"));
    // Slashes in the name lead down through nested groups, here Pictures and then Deeper.
    EXPECT_EQ(root.value("Pictures/Deeper/Small").content().asFloat(), 1e-10f);
    EXPECT_TRUE(root.hasGroup("Empty"));
}

TEST(OEMCompilerTest, TheProgramsSourcesGoThereAndBack)
{
    for (const char* program : { "KN5", "TSL" }) {
        SCOPED_TRACE(program);
        // Created anew for each program, because both round trips use the same file names inside
        // it.
        ScratchFolder scratch;
        const auto source = std::filesystem::path(OEM_SOURCE_DIR) / program / (std::string(program) + ".xml");
        expectRoundTrip(source, scratch);
        // Compares the OEM file made by the build with one compiled here from the source. They
        // differ when the source was changed and the built file was not made again.
        const std::string built = fileText(std::string(program) == "KN5" ? KN5_OEM_FILE : TSL_OEM_FILE);
        EXPECT_EQ(fileText(scratch.path() / "first.OEM"), built) << "the built file is not that of its source";
    }
}

// For each fault the compiler must fail, say why, and leave no output file.
TEST(OEMCompilerTest, FaultySourcesAreRefused)
{
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<oem>\n";
    // Several cases sit just past a border: 2147483648 is one more than the largest int32,
    // 0x100000000 needs 33 bits, and selected="1" asks for a second item in a list of one, since
    // items count from 0.
    const Case cases[] = {
        { "unknown type", head + "<value name=\"A\" type=\"integer\">1</value></oem>", "line 3: <value name=\"A\"> has no known type" },
        { "bad bool", head + "<value name=\"A\" type=\"bool\">yes</value></oem>", "is no bool" },
        { "int32 too large", head + "<value name=\"A\" type=\"int32\">2147483648</value></oem>", "is no int32" },
        { "int32 with text", head + "<value name=\"A\" type=\"int32\">12px</value></oem>", "is no int32" },
        { "hexadecimal too long", head + "<value name=\"A\" type=\"int32\">0x100000000</value></oem>", "is no int32" },
        { "bad float", head + "<value name=\"A\" type=\"float\">one</value></oem>", "is no float" },
        { "no name", head + "<group><value name=\"A\" type=\"bool\">true</value></group></oem>", "has no name" },
        { "empty name", head + "<value name=\"\" type=\"bool\">true</value></oem>", "has no name" },
        { "bar in a name", head + "<group name=\"G\">\n<value name=\"A|B\" type=\"bool\">true</value></group></oem>",
            "line 4: <value name=\"A|B\"> has a \"|\" in its name" },
        { "unknown element", head + "<item name=\"A\"/></oem>", "is neither a group nor a value" },
        { "selection outside", head + "<value name=\"L\" type=\"stringlist\" selected=\"1\"><item>a</item></value></oem>",
            "selects no item" },
        { "blob outside the folder", head + "<value name=\"B\" type=\"blob\" file=\"../secret\"/></oem>",
            "outside the source's folder" },
        { "absolute blob path", head + "<value name=\"B\" type=\"blob\" file=\"/etc/passwd\"/></oem>",
            "outside the source's folder" },
        { "missing blob file", head + "<value name=\"B\" type=\"blob\" file=\"missing.png\"/></oem>", "cannot be read" },
        { "not XML", head + "<value name=\"A\"", "at line" },
        { "another root", "<config/>", "no <oem> element" },
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = scratch.path() / "bad.xml";
        const auto binary = scratch.path() / "bad.OEM";
        writeText(source, c.source);
        int status = 0;
        const std::string output
            = run(std::string(OEMC_PROGRAM) + " " + quoted(source) + " " + quoted(binary), status);
        EXPECT_NE(status, 0);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The output name is the same for all cases, so a file left by one of them would also fail
        // the ones after it.
        EXPECT_FALSE(std::filesystem::exists(binary));
    }
    int status = 0;
    // Begins with the right marker and then breaks off the format, so the dump program has to look
    // beyond the marker to refuse it.
    writeText(scratch.path() / "junk.OEM", "QXOEMB0 but nothing more");
    const std::string output = run(std::string(OEMDUMP_PROGRAM) + " " + quoted(scratch.path() / "junk.OEM") + " "
            + quoted(scratch.path() / "junk.xml"),
        status);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("no readable OEM file"), std::string::npos) << output;
}
