// scan_driver_bench [ITEMS]: drives the scan page's strip and driver as a long scan does, with
// a fake scan result: ITEMS found JPEGs (10000 by default), each a work file of its own, are
// handed to the scan result as the scan thread's events, the row is scrolled from one end to
// the other one item a step with a tick after each step, and the results are discarded. It
// prints the time per found file, per scroll step and per discarded file (wall clock, and the
// GUI thread's processor time, which a loaded machine does not inflate), the longest tick,
// the most thumbnail decodes pending against what the driver may ask for (visible +
// look-ahead + look-behind), and the peak memory. It runs the program's controller from the
// programs' folder (KN5.OEM, lng) and needs an X display: run it under `xvfb-run -a`.
#include "fileinf/src/FileInfo.h"
#include "foundation/src/Files/File.h"
#include "gui/src/KNController.h"
#include "gui/src/PageScan.h"
#include "gui/src/ScanController.h"
#include "gui/src/WindowMain.h"
#include "gui/wxutils/src/WXThumbnails.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

/// Processor time of the calling thread.
double threadMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

class Bench {
public:
    Bench(KNController& controller, PageScan& page)
        : FController(controller)
        , FPage(page)
        , FStrip(*page.thumbnails())
    {
    }

    /// One tick of the program's timer, timed, with the pending decodes counted after it.
    void tick()
    {
        const auto start = Clock::now();
        FController.tick();
        wxTheApp->ProcessPendingEvents();
        FLongestTickUs = std::max(FLongestTickUs, microsecondsSince(start));
        count();
    }

    void count()
    {
        const auto start = Clock::now();
        const double startCpu = threadMicroseconds();
        KNApp::ScanResult& result = *FController.scanResult();
        const ScanController& driver = *FPage.driver();
        const ScanController::Look& look = driver.look();
        const int allowed = FStrip.getVisibleEnd() - FStrip.getFirstVisibleIndex() + look.ahead + look.behind;
        // The requested range and as much again on either side (the bench removes no item, so
        // the result's order is the strip's): walking every item each tick would make the
        // counting itself grow with the count and crowd the caches of what is measured.
        const uint64_t from = uint64_t(std::max(0, driver.requestFirst() - allowed));
        const uint64_t to = std::min<uint64_t>(
            result.getItemCount(), uint64_t(std::max(0, driver.requestEnd())) + uint64_t(allowed));
        int pending = 0;
        for (uint64_t i = from; i < to; ++i)
            pending += result.getItem(i)->getThumbnailState() == KNApp::ScanResultItem::isGenerating ? 1 : 0;
        FMostPending = std::max(FMostPending, pending);
        if (pending > allowed)
            FOverBound = true;
        FBound = std::max(FBound, allowed);
        FCountingUs += microsecondsSince(start);
        FCountingCpuUs += threadMicroseconds() - startCpu;
    }

    KNController& FController;
    PageScan& FPage;
    WXUtils::WXThumbnails& FStrip;
    double FLongestTickUs = 0;
    /// Time spent counting, which the averages leave out.
    double FCountingUs = 0;
    double FCountingCpuUs = 0;
    int FMostPending = 0;
    int FBound = 0;
    bool FOverBound = false;
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count < 10) {
        std::fprintf(stderr, "usage: scan_driver_bench [ITEMS (at least 10)]\n");
        return 2;
    }
    const fs::path scratch = fs::temp_directory_path()
        / ("scan_driver_bench." + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "config");
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    std::string picture;
    {
        std::ifstream in(
            std::string(KN_SOURCE_DIR) + "/fileinf/tests/data/cjpeg_rgb_64x48.jpg", std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (picture.empty()) {
        std::fprintf(stderr, "scan_driver_bench: the sample picture is missing\n");
        return 1;
    }
    for (int i = 0; i < count; ++i)
        std::ofstream(scratch / "work" / (std::to_string(i) + ".jpg"), std::ios::binary) << picture;

    wxApp::SetInstance(new wxApp);
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv)) {
        std::fprintf(stderr, "scan_driver_bench: no X display; run it under xvfb-run -a\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int status = 0;
    {
        auto* controller = new KNController();
        controller->mainWindow()->setRecordingQueried();
        // No device is selected: the scan the page starts ends at once and the fake one follows.
        controller->showPage(4);
        auto* page = dynamic_cast<PageScan*>(controller->page());
        page->startScan();
        Bench bench(*controller, *page);
        while (controller->isScanRunning())
            bench.tick();
        controller->scanResult()->clear();
        bench.FLongestTickUs = 0;

        KNApp::ScanResult& result = *controller->scanResult();
        bench.FCountingUs = 0;
        bench.FCountingCpuUs = 0;
        const auto appendStart = Clock::now();
        const double appendCpu = threadMicroseconds();
        for (int i = 0; i < count; ++i) {
            const std::string key = (scratch / "work" / (std::to_string(i) + ".jpg")).string();
            KNApp::ScanThreadEventFileRecoverableContent found;
            found.FKey = key;
            found.FName = "IMG_" + std::to_string(i) + ".JPG";
            found.FSize = picture.size();
            found.FFileType = FileInf::ftJFIFJPEG;
            result.handleScanThreadEvent(&found);
            auto file = std::make_unique<Files::File>(key);
            (void)file->open(false);
            auto info = std::make_unique<FileInf::FileInfo>();
            info->setFileType(FileInf::ftJFIFJPEG);
            KNApp::ScanThreadEventFileRecoveryCompleted done(std::move(file), std::move(info), key);
            result.handleScanThreadEvent(&done);
            // The scan thread hands over ten events a tick.
            if (i % 5 == 4)
                bench.tick();
        }
        const double appendEach = (microsecondsSince(appendStart) - bench.FCountingUs) / count;
        const double appendEachCpu = (threadMicroseconds() - appendCpu - bench.FCountingCpuUs) / count;
        std::printf("found files: %d, %.1f us each with the ticks between (%.1f us processor)\n", count,
            appendEach, appendEachCpu);

        const int pitch = bench.FStrip.getPitch();
        bench.FCountingUs = 0;
        bench.FCountingCpuUs = 0;
        const auto scrollStart = Clock::now();
        const double scrollCpu = threadMicroseconds();
        int steps = 0;
        while (bench.FStrip.getScrollOffset() < bench.FStrip.getMaxScrollOffset()) {
            bench.FStrip.scrollBy(pitch);
            bench.tick();
            ++steps;
        }
        std::printf("scroll steps: %d of %d px, %.1f us each with a tick (%.1f us processor)\n", steps, pitch,
            steps ? (microsecondsSince(scrollStart) - bench.FCountingUs) / steps : 0.0,
            steps ? (threadMicroseconds() - scrollCpu - bench.FCountingCpuUs) / steps : 0.0);

        const auto clearStart = Clock::now();
        const double clearCpu = threadMicroseconds();
        page->driver()->discardResults();
        std::printf("discard: %.2f us each (%.2f us processor)\n", microsecondsSince(clearStart) / count,
            (threadMicroseconds() - clearCpu) / count);
        std::printf("longest tick: %.1f ms (budget 20 ms)\n", bench.FLongestTickUs / 1000.0);
        std::printf("most decodes pending: %d (visible + look-ahead + look-behind at most %d)%s\n",
            bench.FMostPending, bench.FBound, bench.FOverBound ? " EXCEEDED" : "");
        std::printf("peak memory: %.1f MiB\n", peakKiB() / 1024.0);
        if (bench.FOverBound || bench.FLongestTickUs > 20000.0 || bench.FStrip.getItemCount() != 0)
            status = 1;
        controller->mainWindow()->Close(true);
        wxTheApp->ProcessPendingEvents();
        delete controller;
    }
    wxEntryCleanup();
    fs::remove_all(scratch);
    return status;
}
