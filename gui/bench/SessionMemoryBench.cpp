// session_memory_bench IMAGE [SCANS] [--debug-log]: scans IMAGE SCANS times (5 by default) in
// one session of the recovery program's controller, as a user does with Back and "Discard the
// results?" between the scans, with the settings of a first start (debug log off). After each
// scan and after each discard it prints the memory in use (VmRSS) against the start, the log
// lines the controller holds for a log file, how many descriptors of the process still have
// the image open, and the format walks made per file found (each found file is walked once).
// Over a session the memory after a discard stays within 20 MB of the start, and no line is
// held once the settings have said that there is no log. With --debug-log every second scan
// runs with the debug log on: those print the log's writes, syncs and size and the three
// sources of most of its bytes, and the end compares their time with the scans without it.
// gui/bench/make_session_card.py makes the card it is meant for. It runs from the programs'
// folder (KN5.OEM, lng) and needs an X display: run it under `xvfb-run -a`.
#include "gui/src/KNController.h"
#include "gui/src/PageScan.h"
#include "gui/src/ScanController.h"
#include "gui/src/WindowMain.h"
#include "recovery/src/KNApp/KNBaseController.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "foundation/src/Files/FileSystem.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/PDFParser.h"
#include "fileinf/src/Parser.h"
#include "fileinf/src/QTParserNew.h"
#include "fileinf/src/WalkTally.h"
#include "fileinf/src/ZIPParser.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogDispatcherHold.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

/// Descriptors of this process open on the file.
int descriptorsOn(const fs::path& file)
{
    std::error_code error;
    const fs::path target = fs::canonical(file, error);
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == target)
            ++count;
    }
    return count;
}

/// Answers "Discard the results?" with Yes, as the user does, and counts the held log lines.
class BenchController : public KNController {
public:
    int showMessage(const wxString&, const wxString&, long, wxWindow*) override { return wxYES; }
    size_t heldLogLines() const { return FHoldDispatcher ? FHoldDispatcher->heldCount() : 0; }
};

/// The sources of a log's lines ("file:line [function]") with the bytes and lines of each,
/// largest first.
struct LineSource {
    std::string FSource;
    uint64_t FBytes = 0;
    uint64_t FLines = 0;
};
std::vector<LineSource> largestSources(const fs::path& log, size_t count)
{
    std::map<std::string, LineSource> sources;
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // "HH:MM:SS.mmm (Level) (T:n) file:line [function] object: message"
        size_t at = line.find(") (T:");
        at = at == std::string::npos ? at : line.find(") ", at + 5);
        const size_t close = at == std::string::npos ? at : line.find("] ", at);
        const std::string source = close == std::string::npos ? "?" : line.substr(at + 2, close + 1 - at - 2);
        LineSource& entry = sources[source];
        entry.FSource = source;
        entry.FBytes += line.size() + 1;
        ++entry.FLines;
    }
    std::vector<LineSource> sorted;
    for (auto& [name, entry] : sources)
        sorted.push_back(entry);
    std::sort(sorted.begin(), sorted.end(), [](const LineSource& a, const LineSource& b) { return a.FBytes > b.FBytes; });
    if (sorted.size() > count)
        sorted.resize(count);
    return sorted;
}

/// The types a ZIP archive is identified as.
bool isZipFamily(FileInf::EFileType type)
{
    using namespace FileInf;
    for (const EFileType zip : { ftZIP, ftDOCX, ftPPTX, ftXLSX, ftSXC, ftJAR, ftODT, ftODS, ftODP })
        if (type == zip)
            return true;
    return false;
}

/// The types a movie walked by the QuickTime atom parser is identified as.
bool isQuickTimeFamily(FileInf::EFileType type)
{
    using namespace FileInf;
    for (const EFileType movie : { ftMOV, ftMP4, ftM4V, ftM4A, ft3GP, ft3G2, ftSKM, ftMSNV })
        if (type == movie)
            return true;
    return false;
}

/// The types a picture walked by the JPEG parser is identified as.
bool isJPEGFamily(FileInf::EFileType type)
{
    using namespace FileInf;
    return type == ftJFIFJPEG || type == ftExifJPEG || type == ftGenericJPEG || type == ftMPO;
}

/// The types a document walked by the PDF parser is identified as.
bool isPDFFamily(FileInf::EFileType type)
{
    return type == FileInf::ftPDF || type == FileInf::ftAI || type == FileInf::ftEPS;
}

void pump()
{
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending())
        wxTheApp->Dispatch();
}

} // namespace

int main(int argc, char** argv)
{
    const bool withLog = argc >= 3 && std::string(argv[argc - 1]) == "--debug-log";
    const int counted = withLog ? argc - 1 : argc;
    if (counted < 2 || counted > 3 || (counted == 3 && std::atoi(argv[2]) < 1)) {
        std::fprintf(stderr, "usage: session_memory_bench IMAGE [SCANS] [--debug-log]\n");
        return 2;
    }
    const fs::path image = fs::absolute(argv[1]);
    const int scans = counted == 3 ? std::atoi(argv[2]) : 5;
    if (!fs::is_regular_file(image)) {
        std::fprintf(stderr, "session_memory_bench: %s is no image file\n", image.c_str());
        return 1;
    }
    const fs::path scratch = fs::temp_directory_path()
        / ("session_memory_bench." + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "config");
    fs::create_directories(scratch / "home");
    // A first start: no settings, so the debug log is as the product file says (off).
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("HOME", (scratch / "home").c_str(), 1);

    wxApp::SetInstance(new wxApp);
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv)) {
        std::fprintf(stderr, "session_memory_bench: no X display; run it under xvfb-run -a\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int status = 0;
    {
        auto* controller = new BenchController();
        controller->mainWindow()->setRecordingQueried();
        if (!KNApp::KNBaseController::findDeviceRescan(image.string())) {
            std::fprintf(stderr, "session_memory_bench: %s cannot be opened as a device\n", image.c_str());
            status = 1;
        } else {
            KNApp::KNBaseController::setSelectedDevice(image.string());
            KNApp::WorkDirectories& work = controller->workDirectories();
            work.setTemporaryFolder((scratch / "work").string());
            work.initVolumeList({ { { Files::volumePathOf((scratch / "work").string()) }, true } });
            for (int32_t category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
                KNApp::KNBaseController::setDataTypeCategoryEnabled(category, true);
            const long startKiB = statusKiB("VmRSS");
            std::printf("debug log %s; start: VmRSS %.1f MB, lines held %zu\n",
                controller->isDebugLogEnabled() ? "on" : "off", startKiB / 1024.0, controller->heldLogLines());
            const fs::path logFile = scratch / "home" / "debug.log";
            long firstDiscarded = 0;
            long lastDiscarded = 0;
            long worstDiscarded = 0;
            double secondsOn = 0;
            double secondsOff = 0;
            int scansOn = 0;
            for (int scan = 1; scan <= scans && status == 0; ++scan) {
                const bool logOn = withLog && scan % 2 == 0;
                if (withLog) {
                    std::error_code ignored;
                    fs::remove(logFile, ignored);
                    fs::remove(logFile.string() + ".1", ignored);
                    Application::Controller::setDebugLogFileName(logFile.string());
                    Application::Controller::setDebugLogEnabled(logOn);
                }
                const Log::LogDispatcherFile::Activity logBefore
                    = controller->debugLogSink() ? controller->debugLogSink()->activity() : Log::LogDispatcherFile::Activity();
                const uint64_t walksBefore = FileInf::Parser::walksDone();
                const FileInf::IdentificationTally identifiedBefore = FileInf::identificationTally();
                const uint64_t zipWalksBefore = FileInf::ZIPParser::centralDirectoryWalks();
                const uint64_t movieWalksBefore = FileInf::QTParserNew::contiguousWalks();
                const uint64_t documentWalksBefore = FileInf::PDFParser::documentWalks();
                const uint64_t pictureWalksBefore = FileInf::JPEGParser::pictureWalks();
                const auto start = Clock::now();
                controller->showPage(4);
                auto* page = dynamic_cast<PageScan*>(controller->page());
                controller->processIdle();
                if (!page || !page->driver()) {
                    std::fprintf(stderr, "session_memory_bench: the scan did not start\n");
                    status = 1;
                    break;
                }
                while (!page->driver()->isScanEnded()) {
                    controller->tick();
                    pump();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                const uint64_t found = controller->scanResult()->getItemCount();
                const uint64_t walks = FileInf::Parser::walksDone() - walksBefore;
                const FileInf::IdentificationTally identified = FileInf::identificationTally();
                const uint64_t identifiedFiles = identified.FFiles - identifiedBefore.FFiles;
                const uint64_t identificationWalks = identified.FWalks - identifiedBefore.FWalks;
                const uint64_t zipWalks = FileInf::ZIPParser::centralDirectoryWalks() - zipWalksBefore;
                const uint64_t movieWalks = FileInf::QTParserNew::contiguousWalks() - movieWalksBefore;
                const uint64_t documentWalks = FileInf::PDFParser::documentWalks() - documentWalksBefore;
                const uint64_t pictureWalks = FileInf::JPEGParser::pictureWalks() - pictureWalksBefore;
                uint64_t zips = 0;
                uint64_t movies = 0;
                uint64_t documents = 0;
                uint64_t pictures = 0;
                for (uint64_t i = 0; i < found; ++i) {
                    const FileInf::EFileType type = controller->scanResult()->getItem(i)->getFileType();
                    zips += isZipFamily(type);
                    movies += isQuickTimeFamily(type);
                    documents += isPDFFamily(type);
                    pictures += isJPEGFamily(type);
                }
                (logOn ? secondsOn : secondsOff) += seconds;
                scansOn += logOn ? 1 : 0;
                if (logOn && controller->debugLogSink()) {
                    controller->debugLogSink()->flush();
                    const Log::LogDispatcherFile::Activity log = controller->debugLogSink()->activity();
                    std::error_code noSize;
                    const auto size = fs::file_size(logFile, noSize);
                    std::printf("scan %d with the debug log on: %llu writes, %llu syncs, %llu new files; log %.1f MB\n",
                        scan, static_cast<unsigned long long>(log.writes - logBefore.writes),
                        static_cast<unsigned long long>(log.syncs - logBefore.syncs),
                        static_cast<unsigned long long>(log.renewals - logBefore.renewals),
                        noSize ? 0.0 : double(size) / 1048576.0);
                    for (const LineSource& source : largestSources(logFile, 3))
                        std::printf("  %.1f MB in %llu lines from %s\n", double(source.FBytes) / 1048576.0,
                            static_cast<unsigned long long>(source.FLines), source.FSource.c_str());
                }
                const long scanned = statusKiB("VmRSS");
                const size_t held = controller->heldLogLines();
                const int openAfterScan = descriptorsOn(image);
                controller->previousPage();
                pump();
                controller->tick();
                pump();
                const long discarded = statusKiB("VmRSS");
                if (scan == 1)
                    firstDiscarded = discarded;
                lastDiscarded = discarded;
                worstDiscarded = std::max(worstDiscarded, discarded - startKiB);
                std::printf("scan %d: %llu files in %.1f s (debug log %s); %.2f format walks a file; VmRSS %.1f MB "
                            "after the scan, %.1f MB after the discard (%+.1f MB from the start); lines held %zu; "
                            "image open %d after the scan, %d after the discard\n",
                    scan, static_cast<unsigned long long>(found), seconds, logOn ? "on" : "off",
                    found ? double(walks) / double(found) : 0.0, scanned / 1024.0, discarded / 1024.0,
                    (discarded - startKiB) / 1024.0, held, openAfterScan, descriptorsOn(image));
                std::printf("scan %d: %llu files identified, %.2f walks a file while identifying; %llu ZIP archives "
                            "found, their central directories walked %llu times (%.2f parses a found archive)\n",
                    scan, static_cast<unsigned long long>(identifiedFiles),
                    identifiedFiles ? double(identificationWalks) / double(identifiedFiles) : 0.0,
                    static_cast<unsigned long long>(zips), static_cast<unsigned long long>(zipWalks),
                    zips ? double(zipWalks) / double(zips) : 0.0);
                std::printf("scan %d: %llu QuickTime movies found, walked whole %llu times (%.2f parses a found "
                            "movie); %llu PDF documents found, walked %llu times (%.2f parses a found document)\n",
                    scan, static_cast<unsigned long long>(movies), static_cast<unsigned long long>(movieWalks),
                    movies ? double(movieWalks) / double(movies) : 0.0, static_cast<unsigned long long>(documents),
                    static_cast<unsigned long long>(documentWalks),
                    documents ? double(documentWalks) / double(documents) : 0.0);
                std::printf("scan %d: %llu JPEG pictures found, walked %llu times (%.2f parses a found picture)\n",
                    scan, static_cast<unsigned long long>(pictures), static_cast<unsigned long long>(pictureWalks),
                    pictures ? double(pictureWalks) / double(pictures) : 0.0);
                std::fflush(stdout);
            }
            if (status == 0)
                std::printf("after the discards: %+.1f MB from the first scan to the last, %.1f MB a scan; "
                            "peak VmHWM %.1f MB\n",
                    (lastDiscarded - firstDiscarded) / 1024.0,
                    scans > 1 ? (lastDiscarded - firstDiscarded) / 1024.0 / (scans - 1) : 0.0,
                    statusKiB("VmHWM") / 1024.0);
            if (status == 0)
                std::printf("after a discard at most %+.1f MB from the start (%s 20 MB)\n", worstDiscarded / 1024.0,
                    worstDiscarded <= 20 * 1024 ? "within" : "over");
            if (status == 0 && scansOn > 0 && scans - scansOn > 0)
                std::printf("a scan with the debug log on takes %.2f times as long as one without it\n",
                    (secondsOn / scansOn) / (secondsOff / (scans - scansOn)));
        }
        controller->mainWindow()->Close(true);
        wxTheApp->ProcessPendingEvents();
        delete controller;
    }
    wxEntryCleanup();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
