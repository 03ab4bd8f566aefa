// session_memory_bench IMAGE [SCANS]: scans IMAGE SCANS times (5 by default) in one session of
// the recovery program's controller, as a user does with Back and "Discard the results?"
// between the scans, with the settings of a first start (debug log off). After each scan and
// after each discard it prints the memory in use (VmRSS), the log lines the controller holds
// for a log file and how many descriptors of the process still have the image open. Over a
// session the memory after a discard stays flat, and no line is held once the settings have
// said that there is no log. It runs from the programs' folder (KN5.OEM, lng) and needs an X
// display: run it under `xvfb-run -a`.
#include "gui/src/KNController.h"
#include "gui/src/PageScan.h"
#include "gui/src/ScanController.h"
#include "gui/src/WindowMain.h"
#include "recovery/src/KNApp/KNBaseController.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Log/LogDispatcherHold.h"

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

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

void pump()
{
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending())
        wxTheApp->Dispatch();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::atoi(argv[2]) < 1)) {
        std::fprintf(stderr, "usage: session_memory_bench IMAGE [SCANS]\n");
        return 2;
    }
    const fs::path image = fs::absolute(argv[1]);
    const int scans = argc == 3 ? std::atoi(argv[2]) : 5;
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
            std::printf("debug log %s; start: VmRSS %.1f MB, lines held %zu\n",
                controller->isDebugLogEnabled() ? "on" : "off", statusKiB("VmRSS") / 1024.0,
                controller->heldLogLines());
            long firstDiscarded = 0;
            long lastDiscarded = 0;
            for (int scan = 1; scan <= scans && status == 0; ++scan) {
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
                std::printf("scan %d: %llu files in %.1f s; VmRSS %.1f MB after the scan, %.1f MB after the "
                            "discard; lines held %zu; image open %d after the scan, %d after the discard\n",
                    scan, static_cast<unsigned long long>(found), seconds, scanned / 1024.0, discarded / 1024.0,
                    held, openAfterScan, descriptorsOn(image));
                std::fflush(stdout);
            }
            if (status == 0)
                std::printf("after the discards: %+.1f MB from the first scan to the last, %.1f MB a scan; "
                            "peak VmHWM %.1f MB\n",
                    (lastDiscarded - firstDiscarded) / 1024.0,
                    scans > 1 ? (lastDiscarded - firstDiscarded) / 1024.0 / (scans - 1) : 0.0,
                    statusKiB("VmHWM") / 1024.0);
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
