// The report document on the built TSL.OEM and TSL's English: the date in UTC, only the first
// marker replaced, entries of the ticked operations in queue order, pictures named by the
// md5sum of their bytes (which equal what oemdump writes back), each written once and never
// over an existing file, missing and odd pictures, a device gone, and values from devices
// escaped so that html.parser, xmllint and file see the same document as for harmless ones.
#include "tsl/src/ReportDocument.h"

#include "foundation/src/Utils/TextFormat.h"
#include "tsl/linux/tests/ReportTesting.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationFormat.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Operation/PatternOperations.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>

using namespace ReportTesting;
using namespace TSL;

namespace {

// 2024-03-07 14:05:09.250 UTC.
constexpr uint64_t ReportTime = 1709820309250000ull;

std::string runCommand(const std::string& command, int* status = nullptr)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int result = ::pclose(pipe);
    if (status)
        *status = result;
    return output;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The upper-case md5sum of a file.
std::string md5sumOf(const std::string& path)
{
    std::string digest = runCommand("md5sum " + quoted(path)).substr(0, 32);
    for (char& c : digest)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return digest;
}

// The file name a report gives an OEM picture: its MD5 and, the product's pictures being PNG
// files, ".png".
std::string pictureName(const std::string& path) { return md5sumOf(path) + ".png"; }

bool all(int32_t) { return true; }

class ReportDocumentTest : public ReportTest {
protected:
    std::unique_ptr<ReportDocument> FDocument;

    void startWith(const std::string& base = programDir())
    {
        start(base);
        FDocument = std::make_unique<ReportDocument>(*FController);
        FDocument->setClock([] { return ReportTime; });
    }
    void TearDown() override
    {
        FDocument.reset();
        ReportTest::TearDown();
    }

    // The OEM file's pictures as oemdump writes them back, by OEM path.
    std::string dumped(const std::string& oemPath)
    {
        const std::string folder = FScratch / "dump";
        if (!fs::exists(folder)) {
            fs::create_directories(folder);
            EXPECT_EQ(std::system((quoted(OEMDUMP_PROGRAM) + " " + quoted(TSL_OEM_FILE) + " "
                          + quoted(folder + "/TSL.xml") + " >/dev/null")
                                      .c_str()),
                0);
        }
        std::string name = oemPath;
        std::replace(name.begin(), name.end(), '/', '.');
        return folder + "/" + name + ".png";
    }
};

} // namespace

TEST_F(ReportDocumentTest, NothingToReportGivesTheTemplateInUTCAndNoPictures)
{
    // Nine hours east of UTC: a local time would read 23:05.
    ScopedEnvironment zone("TZ", "XYZ-9");
    ::tzset();
    startWith();
    const std::string folder = FScratch / "report";
    const std::string empty = FDocument->buildHTML(folder, all);
    EXPECT_NE(empty.find("Created 2024/03/07 14:05:09 UTC"), std::string::npos) << empty;
    EXPECT_EQ(empty.find("%REPORT%"), std::string::npos);
    EXPECT_EQ(empty.find("<tr><td>"), std::string::npos);

    showDevices({ FakeDevices::disk("PD:a") });
    queue(std::make_unique<OperationWipe>("PD:a"));
    queue(std::make_unique<OperationBackup>("PD:a"));
    EXPECT_EQ(FDocument->buildHTML(folder, [](int32_t) { return false; }), empty);
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(ReportDocumentTest, EntriesOfTheTickedOperationsInQueueOrderWithTheirPictures)
{
    startWith();
    setText("WindowReport.HTMLDocument", "[$(CurrentDateAndTime)$(OperationName)]%REPORT%(%REPORT%)");
    setText("WindowReport.HTMLReportEntry",
        "<$(OperationName) $(Identifier) $(OperationImageFile) $(DeviceImageFile)$(CurrentDateAndTime)>");
    showDevices({ FakeDevices::disk("PD:a") }, { FakeDevices::volume("LD:v") });
    queue(createPatternOperation(okDiagnosticSequentialRead, "PD:a"));
    queue(std::make_unique<OperationWipe>("LD:v"));
    queue(createPatternOperation(okDiagnosticRandomRead, "LD:v"));
    queue(std::make_unique<OperationBackup>("PD:a"));
    queue(createPatternOperation(okDiagnosticSequentialRead, "LD:v"));

    const std::string folder = FScratch / "report";
    const std::string text = FDocument->buildHTML(folder, [](int32_t position) { return position != 2; });

    // The kind's own picture before its category's: a backup has one, a wipe and a
    // sequential read take their category's.
    const std::map<std::string, std::string> pictures {
        { "read", pictureName(dumped("UI/Graphics/OperationIcons/DiagnosticRead")) },
        { "wipe", pictureName(dumped("UI/Graphics/OperationIcons/RepairWrite")) },
        { "backup", pictureName(dumped("UI/Graphics/OperationIcons/RepairBackup")) },
        { "disk", pictureName(dumped("UI/Config/DeviceList/Icons/ZDisk/Image")) },
        { "volume", pictureName(dumped("UI/Config/DeviceList/Icons/Volume/Image")) },
    };
    const auto at = [&](const char* key) { return pictures.at(key); };
    // Neither template sees the other's variables.
    const std::string noTime = "[UDV:CurrentDateAndTime]";
    EXPECT_EQ(text,
        "[2024/03/07 14:05:09[UDV:OperationName]]<DiagnosticSequentialRead PD:a " + at("read") + " "
            + at("disk") + noTime + "><RepairWipe LD:v " + at("wipe") + " " + at("volume") + noTime
            + "><RepairBackup PD:a " + at("backup") + " " + at("disk") + noTime
            + "><DiagnosticSequentialRead LD:v " + at("read") + " " + at("volume") + noTime + ">(%REPORT%)");

    // One file per distinct picture, holding the OEM value's bytes unchanged.
    std::set<std::string> expected;
    for (const auto& [key, name] : pictures)
        expected.insert(name);
    EXPECT_EQ(namesIn(folder), expected);
    EXPECT_EQ(
        readFile(folder + "/" + at("backup")), readFile(dumped("UI/Graphics/OperationIcons/RepairBackup")));
    EXPECT_EQ(FDocument->takePictureResult(), ErrorCodes::resOK);

    // A template without the marker: no entries, no pictures.
    setText("WindowReport.HTMLDocument", "no entries");
    const std::string other = FScratch / "other";
    EXPECT_EQ(FDocument->buildHTML(other, all), "no entries");
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(ReportDocumentTest, APictureFileThatIsThereIsNeverRewritten)
{
    startWith();
    setText("WindowReport.HTMLReportEntry", "$(OperationImageFile)");
    showDevices({ FakeDevices::disk("PD:a") });
    queue(std::make_unique<OperationWipe>("PD:a"));
    const std::string folder = FScratch / "report";
    fs::create_directories(folder);
    const std::string name = pictureName(dumped("UI/Graphics/OperationIcons/RepairWrite"));
    writeFile(folder + "/" + name, "not a picture");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(folder + "/" + name, old);

    (void)FDocument->buildHTML(folder, all);
    EXPECT_EQ(readFile(folder + "/" + name), "not a picture");
    EXPECT_EQ(fs::last_write_time(folder + "/" + name), old);
    // Removed, it is written again by the next build of the same document object.
    fs::remove(folder + "/" + name);
    (void)FDocument->buildHTML(folder, all);
    EXPECT_EQ(readFile(folder + "/" + name), readFile(dumped("UI/Graphics/OperationIcons/RepairWrite")));
}

TEST_F(ReportDocumentTest, MissingAndOddPicturesAndAGoneDevice)
{
    // No picture for a backup, a text where a wipe's would be.
    startWith(changedBase([](OEM::Group& root) {
        OEM::Group& icons = root.group("UI/Graphics/OperationIcons");
        icons.removeValue("RepairBackup");
        icons.removeValue("RepairRead");
        icons.removeValue("RepairWrite");
        icons.addValue("RepairWrite", OEM::Variant("text"));
    }));
    setText("WindowReport.HTMLReportEntry",
        "<$(OperationName) [$(OperationImageFile)] [${ return orElse(Vars.Identifier, '') }] "
        "[$(DeviceImageFile)]>");
    showDevices({ FakeDevices::disk("PD:a") });
    queue(std::make_unique<OperationBackup>("PD:a"));
    queue(std::make_unique<OperationWipe>("PD:a"));
    queue(std::make_unique<OperationWipe>("PD:gone"));

    const std::string folder = FScratch / "report";
    const std::string disk = pictureName(dumped("UI/Config/DeviceList/Icons/ZDisk/Image"));
    for (int build = 0; build < 2; ++build) {
        const std::string text = FDocument->buildHTML(folder, all);
        EXPECT_NE(text.find("<RepairBackup [] [PD:a] [" + disk + "]>"), std::string::npos) << text;
        // Not a blob: the MD5 of no bytes, and an empty file.
        EXPECT_NE(text.find("<RepairWipe [D41D8CD98F00B204E9800998ECF8427E] [PD:a] [" + disk + "]>"),
            std::string::npos)
            << text;
        // A device gone is still named by what the operation knows of it.
        EXPECT_NE(text.find("<RepairWipe [D41D8CD98F00B204E9800998ECF8427E] [PD:gone] []>"), std::string::npos)
            << text;
        EXPECT_EQ(namesIn(folder), (std::set<std::string> { disk, "D41D8CD98F00B204E9800998ECF8427E" }));
        EXPECT_EQ(fs::file_size(folder + "/D41D8CD98F00B204E9800998ECF8427E"), 0u);
    }
    EXPECT_EQ(FDocument->exportImage("UI/Graphics/OperationIcons/RepairBackup", folder), "");
}

TEST_F(ReportDocumentTest, TextsFromDevicesStayTextInTheDocument)
{
    if (std::system("command -v python3 xmllint file >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3, xmllint (libxml2-utils) or file is not installed";
    startWith();
    const auto reportOf = [&](const std::string& model, const std::string& serial, const std::string& label,
                              const std::string& volumeSerial, const std::string& folder) {
        FakeDevices::Disk disk = FakeDevices::disk("PD:a");
        disk.FVendor = "ACMÉ";
        disk.FModel = model;
        disk.FSerial = serial;
        FakeDevices::Volume volume = FakeDevices::volume("LD:v");
        volume.FLabel = label;
        volume.FSerial = volumeSerial;
        showDevices({ disk }, { volume });
        const std::string path = FScratch / (folder + "/index.html");
        fs::create_directories(FScratch / folder);
        writeFile(path, FDocument->buildHTML(FScratch / folder, all));
        return path;
    };
    queue(std::make_unique<OperationBackup>("PD:a"));
    queue(createPatternOperation(okBenchmarkRandomWrite, "LD:v"));
    const std::string harmless = reportOf("Lecteur Ü", "S1", "CARD", "1A2B-3C4D", "harmless");
    const std::vector<std::string> hostile { "<script>alert(1)</script>", "<img src=http://x/>",
        "<b>&\"'</b>", "line one\nline two\a\x1b[2J\x7f" };
    const std::string attacked = reportOf(hostile[0], hostile[1], hostile[2], hostile[3], "hostile");

    // The start tags with their attributes, then all text, as Python's parser sees them.
    const std::string parse
        = "python3 -c 'import sys, html.parser\n"
          "class P(html.parser.HTMLParser):\n"
          "    tags = []; text = []\n"
          "    def handle_starttag(self, tag, attrs): self.tags.append(repr((tag, attrs)))\n"
          "    def handle_data(self, data): self.text.append(data)\n"
          "p = P(); p.feed(open(sys.argv[1], encoding=\"utf-8\").read()); p.close()\n"
          "print(\"\\n\".join(p.tags)); print(\"--text--\"); print(\"\".join(p.text))' ";
    const std::string plain = runCommand(parse + quoted(harmless));
    const std::string parsed = runCommand(parse + quoted(attacked));
    ASSERT_NE(plain.find("--text--"), std::string::npos) << plain;
    EXPECT_EQ(plain.substr(0, plain.find("--text--")), parsed.substr(0, parsed.find("--text--")));
    EXPECT_NE(plain.find("('img', [('src', '"), std::string::npos) << plain;
    const std::string text = parsed.substr(parsed.find("--text--"));
    // Control bytes as their pictures: BEL, ESC and DEL are no characters of an HTML document.
    std::vector<std::string> shown = hostile;
    shown[3] = "line one\nline two\u2407\u241b[2J\u2421";
    for (const std::string& value : shown)
        EXPECT_NE(text.find(value), std::string::npos) << value;
    EXPECT_NE(readFile(attacked).find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

    // What xmllint has to say, without file names and line numbers.
    const auto complaints = [&](const std::string& path) {
        std::set<std::string> found;
        std::istringstream lines(runCommand("xmllint --html --noout " + quoted(path) + " 2>&1"));
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find(" : "); at != std::string::npos)
                found.insert(line.substr(at));
        return found;
    };
    EXPECT_EQ(complaints(attacked), complaints(harmless));
    EXPECT_EQ(complaints(attacked), std::set<std::string>());

    for (const std::string& path : { harmless, attacked }) {
        const std::string kind = runCommand("file -b " + quoted(path));
        EXPECT_NE(kind.find("HTML document"), std::string::npos) << kind;
        EXPECT_NE(kind.find("UTF-8"), std::string::npos) << kind;
        EXPECT_NE(readFile(path).rfind("<!DOCTYPE html>", 0), std::string::npos);
    }
}

TEST(ReportDocumentTextTest, EscapesTheFiveCharactersAndControlBytes)
{
    EXPECT_EQ(ReportDocument::escapeHTML("<b>&\"'</b> ü\n1"), "&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt; ü\n1");
    EXPECT_EQ(ReportDocument::escapeHTML(std::string("\t\r\n\0\a\x1b\x1f\x7f", 8)),
        "\t\r\n\u2400\u2407\u241b\u241f\u2421");
    EXPECT_EQ(ReportDocument::dateAndTime(ReportTime), "2024/03/07 14:05:09");
    EXPECT_EQ(ReportDocument::joinPath("/a/", "N"), "/a/N");
    EXPECT_EQ(ReportDocument::joinPath("/a\\b", "N"), "/a\\b/N");
    EXPECT_EQ(ReportDocument::joinPath("", "N"), "N");
}

TEST_F(ReportDocumentTest, TheEnglishHoldsEveryTextOfTheReport)
{
    startWith();
    const Translation::TranslationManager* manager = FController->getTranslationManager();
    for (const char* id :
        { "WindowReport.Title", "WindowReport.SelectReportsHeader", "WindowReport.ReportHeader",
            "WindowReport.ButtonSelectAll", "WindowReport.ButtonSelectNone", "WindowReport.ButtonToggle",
            "WindowReport.ButtonSave", "WindowReport.ButtonPrint", "WindowReport.ButtonClose",
            "WindowReport.SaveDialogMessage", "WindowReport.FileFilterHTML", "WindowReport.FileFilterAll",
            "WindowReport.PrintJobName", "WindowReport.SaveFailedTitle", "WindowReport.SaveFailedMessage",
            "WindowReport.ReportSelectionList.Line1", "WindowReport.ReportSelectionList.Line2",
            "WindowReport.HTMLDocument", "WindowReport.HTMLReportEntry",
            "ReportWindow.OverwriteWarningMessage", "ReportWindow.OverwriteWarningTitle" })
        EXPECT_TRUE(manager->currentTranslation()->hasString(id)) << id;

    // The entry shows device, operation, result, bytes, time and throughput, with both pictures.
    showDevices({ FakeDevices::disk("PD:a") }, { FakeDevices::volume("LD:v") });
    OperationStatus status;
    status.FState = osCompleted;
    status.FElapsed = 2500000;
    status.FIOByteCount = 5u << 20;
    queue(std::make_unique<OperationBackup>("PD:a"))->setStatus(status);
    queue(std::make_unique<OperationWipe>("LD:v"));
    queue(std::make_unique<OperationWipe>("PD:gone"));
    // A quick format's rate is that of writing a few structures: no disk speed.
    auto format = std::make_unique<OperationFormat>("LD:v", DeviceIdentity {});
    status.FResult = ErrorCodes::resOK;
    status.FElapsed = 1000000;
    status.FIOByteCount = 64u << 20;
    format->setStatus(status);
    queue(std::move(format));
    const std::string text = FDocument->buildHTML(FScratch / "report", all);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[U"), std::string::npos);
    EXPECT_EQ(text.find("$("), std::string::npos);
    for (const char* part :
        { "<td>/dev/fake, Disk, serial S1, ", "<td>/dev/fake, label \"CARD\", serial 1A2B-3C4D, ",
            "<td>Back up into an image file</td><td>Completed in 0:02<br>The operation completed successfully.</td>",
            "5.0 MB", "0:02", "2.0 MB/s",
            // What has not run has no result yet.
            "<td>Wipe (destroys data)</td><td>Waiting for Start<br></td>",
            "<td>Format (destroys data)</td>", "<td>64.0 MB</td><td>0:01</td><td></td></tr>" })
        EXPECT_NE(text.find(part), std::string::npos) << part;
    for (const char* raw : { "RepairBackup", "RepairWipe", "resOK", "Completed," })
        EXPECT_EQ(text.find(raw), std::string::npos) << raw;
    // The entry of a device gone shows the operation without the device.
    size_t entries = 0;
    for (size_t at = text.find("<tr><td>"); at != std::string::npos; at = text.find("<tr><td>", at + 1))
        ++entries;
    EXPECT_EQ(entries, 4u);
    EXPECT_NE(text.find("<img src=\"" + pictureName(dumped("UI/Graphics/OperationIcons/RepairBackup")) + "\""),
        std::string::npos);
    EXPECT_NE(text.find("<img src=\"" + pictureName(dumped("UI/Config/DeviceList/Icons/Volume/Image")) + "\""),
        std::string::npos);
}
