// Every text ID the programs ask for exists in their English translation: the IDs written out in
// the sources of the windows and the engine, the IDs the translations' own templates refer to,
// and the IDs put together at run time from a prefix and a name (progress and burn states,
// brand, device and recorder lines, operation kinds and states, result codes). A missing one
// would show as "[UDS:...]".
#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace Translation;

namespace {

struct English {
    TranslationManager manager;
    std::set<std::string> ids;
    std::set<std::string> sections; // "WindowMain" of "WindowMain.Title"

    explicit English(const std::string& folder)
    {
        EXPECT_TRUE(manager.startup(folder, false)) << folder;
        EXPECT_TRUE(manager.setLanguage("en"));
        if (const ::Translation::Translation* english = manager.getTranslation("en"))
            for (const auto& [id, entry] : english->strings()) {
                ids.insert(id);
                sections.insert(id.substr(0, id.find('.')));
            }
    }

    bool hasPrefix(const std::string& prefix) const
    {
        const auto next = ids.lower_bound(prefix);
        return next != ids.end() && next->starts_with(prefix);
    }

    std::vector<std::string> sources() const
    {
        std::vector<std::string> texts;
        for (const auto& [id, entry] : manager.getTranslation("en")->strings())
            texts.push_back(entry->FSource);
        return texts;
    }
};

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tslFolder() { return std::string(LNG_DIR) + "/../lng-TSL"; }

// The names a prefix is completed with at run time, as the code that asks lists them.
struct Assembled {
    const char* prefix;
    std::vector<std::string> names;
    const char* suffix = "";
};

std::vector<std::string> resultCodes()
{
    std::vector<std::string> names;
    for (int code = ErrorCodes::resOK; code <= ErrorCodes::resUnsupportedDevice; ++code)
        names.push_back(ErrorCodes::resultName(ErrorCodes::EResult(code)));
    return names;
}

std::vector<std::string> lines(const std::string& name, int count)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(name + std::to_string(i));
    return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void expectAssembled(const English& english, const std::vector<Assembled>& table)
{
    for (const Assembled& assembled : table)
        for (const std::string& name : assembled.names) {
            const std::string id = assembled.prefix + name + assembled.suffix;
            EXPECT_EQ(english.ids.count(id), 1u) << id;
        }
}

// Literal IDs in the sources under the folders: a quoted "Section.Name" whose section is one of
// the translation's is an ID, or the prefix of IDs completed at run time.
void expectSourceIDs(const English& english, const std::vector<std::string>& folders)
{
    const std::regex literal("\"([A-Z][A-Za-z0-9]*\\.[A-Za-z0-9_.]*)\"");
    size_t found = 0;
    for (const std::string& folder : folders)
        for (const auto& entry :
            std::filesystem::recursive_directory_iterator(std::string(TEST_SOURCE_ROOT) + "/" + folder)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos
                || !(path.ends_with(".cpp") || path.ends_with(".h")))
                continue;
            const std::string text = readText(entry.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), literal);
                 it != std::sregex_iterator(); ++it) {
                const std::string id = (*it)[1];
                if (english.sections.count(id.substr(0, id.find('.'))) == 0)
                    continue;
                ++found;
                EXPECT_TRUE(english.ids.count(id) != 0 || english.hasPrefix(id)) << id << " in " << path;
            }
        }
    EXPECT_GT(found, 50u);
}

// "$[ID]" and expand("ID") in the templates, and expand("Prefix." .. Vars.X) prefixes.
void expectTemplateIDs(const English& english)
{
    const std::regex reference("\\$\\[([^]$]+)\\]");
    const std::regex expand("expand\\(\"([^\"]+)\"\\s*(\\.\\.)?");
    for (const std::string& text : english.sources()) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), reference);
             it != std::sregex_iterator(); ++it)
            EXPECT_EQ(english.ids.count((*it)[1]), 1u) << (*it)[1];
        for (auto it = std::sregex_iterator(text.begin(), text.end(), expand); it != std::sregex_iterator();
             ++it) {
            const std::string id = (*it)[1];
            if ((*it)[2].matched)
                EXPECT_TRUE(english.hasPrefix(id)) << id;
            else
                EXPECT_EQ(english.ids.count(id), 1u) << id;
        }
    }
}

} // namespace

TEST(TextIDsTest, RecoveryProgramAsksOnlyForItsIDs)
{
    const English english(LNG_DIR);
    expectSourceIDs(english, { "gui", "discrec", "recovery", "application/src" });
    expectTemplateIDs(english);
    expectAssembled(english,
        {
            // PageScan::setProgress callers
            { "PageScan.Progress",
                { "ScanInactive", "ScanActive", "ScanPaused", "ScanPausedSpace", "ScanPausedAccess",
                    "ScanCompleted", "ScanCanceled", "ScanFailed" } },
            // BurnController::stateName
            { "WindowBurn.Status",
                { "Idle", "WaitingForMedia", "CheckingMedia", "BuildingImage", "InitializingWrite", "Writing",
                    "FinalizingWrite", "CompletedOK", "Failed" } },
            // the rows of the brand, device and recorder lists, two lines each
            { "PageTypeBrand.Brands.",
                joined(joined(joined(lines("CanonLine", 2), lines("NikonLine", 2)),
                           joined(lines("SonyLine", 2), lines("OlympusLine", 2))),
                    joined(joined(lines("PanasonicLine", 2), lines("FujifilmLine", 2)),
                        joined(lines("PentaxLine", 2), lines("OtherLine", 2)))) },
            { "PageDevice.",
                joined(joined(lines("PhysicalDeviceLine", 2), lines("LogicalDeviceLine", 2)),
                    lines("VirtualDeviceLine", 2)) },
            { "WindowBurn.", lines("RecorderLine", 2) },
            // Controller::requestResultCodeTexts
            { "ResultCode.", resultCodes() },
        });
}

TEST(TextIDsTest, DiagnosticsProgramAsksOnlyForItsIDs)
{
    const English english(tslFolder());
    expectSourceIDs(english, { "tsl" });
    expectTemplateIDs(english);
    const std::vector<std::string> kinds { "DiagnosticSequentialRead", "DiagnosticRandomRead",
        "DiagnosticButterflyRead", "DiagnosticSequentialWrite", "DiagnosticRandomWrite",
        "DiagnosticButterflyWrite", "BenchmarkSequentialRead", "BenchmarkRandomRead",
        "BenchmarkButterflyRead", "BenchmarkSequentialWrite", "BenchmarkRandomWrite",
        "BenchmarkButterflyWrite", "RepairBackup", "RepairWipe", "RepairFormat", "RepairRestore" };
    expectAssembled(english,
        {
            // TSLMain: ButtonNames, the six info lines, the device list's rows of two lines
            { "WindowMain.Button",
                { "Options", "Diagnostics", "Benchmark", "Repair", "Report", "Help", "About", "Rescan",
                    "Exit", "Start", "Cancel" } },
            { "WindowMain.", joined(lines("PhysicalDeviceInfoLine", 6), lines("LogicalDeviceInfoLine", 6)) },
            { "WindowMain.", joined(lines("PhysicalDeviceLine", 2), lines("LogicalDeviceLine", 2)) },
            // operationKindName, operationCategoryName, operationStateName
            { "SelectOperationPage.Kind.", kinds },
            { "SelectOperationPage.Category.", { "Diagnostic", "Benchmark", "Repair" } },
            { "OperationList.State.",
                { "Pending", "Initializing", "Running", "Finalizing", "Completed", "Failed" } },
            // the format page's file systems
            { "FileSystem.", { "FAT", "NTFS" } },
            { "ResultCode.", resultCodes() },
        });
}
