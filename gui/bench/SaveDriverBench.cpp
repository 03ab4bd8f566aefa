// save_driver_bench [ITEMS]: drives the save page and its driver as a long save does, with a
// fake scan result: ITEMS small kept PNGs (10000 by default), each a work file of its own on
// tmpfs (/dev/shm where there is one), saved by the real save thread into a save folder beside
// them. It prints the GUI time per saved file (the ticks' time over the files) for each tenth of
// the run, so that a cost that grows with the rows shows, the longest tick, and the peak
// memory. It runs the program's controller from the programs' folder (KN5.OEM, lng) and needs an
// X display: run it under `xvfb-run -a`.
#include "fileinf/src/FileInfo.h"
#include "foundation/src/Files/File.h"
#include "gui/src/KNController.h"
#include "gui/src/PageSave.h"
#include "gui/src/SaveController.h"
#include "gui/src/WindowMain.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The steady clock never steps back, so a span cannot come out negative; the double keeps
// fractions of a microsecond.
double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Reads the kernel's high-water mark of resident memory. The number starts after the six
// characters of the prefix; strtol skips the blanks and stops at the unit, so "VmHWM:  51200 kB"
// gives 51200. Where the file or the line is missing the result is 0.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    // An argument that is no number comes out of atoi as 0 and ends here too. Ten is the least
    // that gives each tenth of the run a file of its own.
    if (count < 10) {
        std::fprintf(stderr, "usage: save_driver_bench [ITEMS (at least 10)]\n");
        return 2;
    }
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path scratch
        = base / ("save_driver_bench." + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "config");
    // Set before the toolkit and the controller start, so that a lookup of the XDG configuration
    // folder finds the empty scratch one and not the user's.
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    std::string picture;
    {
        std::ifstream in(
            std::string(KN_SOURCE_DIR) + "/fileinf/tests/data/png_rgb8_64x48.png", std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (picture.empty()) {
        std::fprintf(stderr, "save_driver_bench: the sample picture is missing\n");
        return 1;
    }
    // Each stream is a temporary closed at the end of its statement, so a large count does not use
    // up the descriptors.
    for (int i = 0; i < count; ++i)
        std::ofstream(scratch / "work" / std::to_string(i), std::ios::binary) << picture;

    wxApp::SetInstance(new wxApp);
    // A count of 1 keeps ITEMS from the toolkit, which would otherwise see it as an argument of
    // its own.
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv)) {
        std::fprintf(stderr, "save_driver_bench: no X display; run it under xvfb-run -a\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int status = 0;
    {
        auto* controller = new KNController();
        controller->mainWindow()->setRecordingQueried();
        KNApp::KNBaseController::setSaveDirectory((scratch / "save").string());
        controller->setScanFolderName("bench");
        KNApp::ScanResult& result = *controller->scanResult();
        // Both events of an item carry the work file's path as key: the first announces name, size
        // and type, the second hands over the file and its info under the same key.
        for (int i = 0; i < count; ++i) {
            const std::string key = (scratch / "work" / std::to_string(i)).string();
            KNApp::ScanThreadEventFileRecoverableContent found;
            found.FKey = key;
            found.FName = "IMG_" + std::to_string(i) + ".PNG";
            found.FSize = picture.size();
            found.FFileType = FileInf::ftPNG;
            result.handleScanThreadEvent(&found);
            auto info = std::make_unique<FileInf::FileInfo>();
            info->setFileType(FileInf::ftPNG);
            KNApp::ScanThreadEventFileRecoveryCompleted done(
                std::make_unique<Files::File>(key), std::move(info), key);
            result.handleScanThreadEvent(&done);
        }

        controller->showPage(5);
        auto* page = dynamic_cast<PageSave*>(controller->page());
        const auto runStart = Clock::now();
        page->startSave();
        double longestTickUs = 0;
        std::vector<double> tenthUs(10, 0.0);
        std::vector<int> tenthFiles(10, 0);
        int handled = 0;
        int ticks = 0;
        int slowTicks = 0;
        // Ticks run back to back without a timer's pause, so one may find nothing newly saved; its
        // time still counts towards its tenth.
        while (controller->isSaving()) {
            const auto start = Clock::now();
            controller->tick();
            wxTheApp->ProcessPendingEvents();
            const double us = microsecondsSince(start);
            longestTickUs = std::max(longestTickUs, us);
            if (us > 20000.0)
                ++slowTicks;
            ++ticks;
            // Failed files count as handled too, so the position in the run moves on past them.
            const int now = controller->getSavedCount() + controller->getFailedCount();
            // The tenth comes from the files handled before the tick, which is charged to it
            // whole: with 10000 items and 2500 handled that is index 2. Once all are handled the
            // quotient is 10, and the minimum keeps it at the last index, 9.
            const size_t tenth = size_t(std::min(9, handled * 10 / count));
            tenthUs[tenth] += us;
            tenthFiles[tenth] += now - handled;
            handled = now;
        }
        // Measured from before startSave, so it includes that call, which no tick's time contains.
        const double runSeconds = microsecondsSince(runStart) / 1e6;
        std::printf("saved files: %d of %d in %.2f s, %d list rows\n", controller->getSavedCount(), count,
            runSeconds, page->fileList()->GetItemCount());
        std::printf("GUI time per saved file, by tenth of the run:");
        // A tenth without files prints 0.0 instead of dividing by zero. This happens when one tick
        // passes over it: with 10 items, a first tick that handles 3 leaves indexes 1 and 2 empty.
        for (size_t i = 0; i < 10; ++i)
            std::printf(" %.1f", tenthFiles[i] ? tenthUs[i] / tenthFiles[i] : 0.0);
        std::printf(" us\n");
        std::printf("column fits: %d\n", page->columnFits());
        std::printf("longest tick: %.1f ms (budget 20 ms); %d of %d ticks over 20 ms\n",
            longestTickUs / 1000.0, slowTicks, ticks);
        // The peak belongs to the whole process, building the fake results included.
        std::printf("peak memory: %.1f MiB\n", peakKiB() / 1024.0);
        // A tick over budget, a file not saved or a missing list row fails the run. The status is
        // only noted, so that the cleanup below still happens.
        if (longestTickUs > 20000.0 || controller->getSavedCount() != count
            || page->fileList()->GetItemCount() != count)
            status = 1;
        // A forced close cannot be vetoed. The events it leaves are handled while the controller
        // still exists, and the controller goes before the toolkit is shut down.
        controller->mainWindow()->Close(true);
        wxTheApp->ProcessPendingEvents();
        delete controller;
    }
    wxEntryCleanup();
    fs::remove_all(scratch);
    return status;
}
