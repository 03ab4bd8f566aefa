// thumbnails_bench [ITEMS]: drives the thumbnail strip as a long scan does, with ITEMS fake
// items (10000 by default) sharing one placeholder picture: appends them, draws the buffer,
// scrolls from one end of the row to the other one item a step and discards them, and prints
// the time per append, drawing, scroll step and removal, early and late in each run, so that
// a cost that grows with the count shows, and the peak memory. It needs an X display: run it
// under `xvfb-run -a`.
#include "gui/wxutils/src/WXThumbnails.h"
#include "gui/wxutils/src/WXThumbnailsItem.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

wxBitmap solid(int width, int height, const wxColour& colour)
{
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
    return bitmap;
}

// Microseconds per call of step(i) for i in [begin, end).
double microsecondsEach(int begin, int end, const std::function<void(int)>& step)
{
    const auto start = Clock::now();
    for (int i = begin; i < end; ++i)
        step(i);
    const double total = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return end > begin ? total / (end - begin) : 0.0;
}

// The process's peak resident memory in KiB (VmHWM), 0 when it cannot be read.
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
    if (count < 10) {
        std::fprintf(stderr, "usage: thumbnails_bench [ITEMS (at least 10)]\n");
        return 2;
    }
    wxApp::SetInstance(new wxApp);
    // The toolkit reads no arguments of ours.
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, argv)) {
        std::fprintf(stderr, "thumbnails_bench: no X display; run it under xvfb-run -a\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int status = 0;
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "thumbnails_bench", wxPoint(0, 0), wxSize(1280, 300));
        auto* strip = new WXUtils::WXThumbnails(frame);
        strip->setLook(strip->getLook());
        const wxBitmap button = solid(20, 40, *wxBLUE);
        strip->setLeftButtonBitmaps(button, button, button, button);
        strip->setRightButtonBitmaps(button, button, button, button);
        const wxBitmap box = solid(16, 16, *wxWHITE);
        strip->setCheckBoxBitmaps(box, box, box, box);
        frame->Show();
        strip->SetSize(frame->GetClientSize());
        wxTheApp->ProcessPendingEvents();

        const wxBitmap placeholder = solid(256, 200, wxColour(90, 90, 90));
        const long baseKiB = peakKiB();
        const int tenth = count / 10;
        const auto append
            = [&](int i) { strip->appendItem(wxString::Format("IMG_%05d.JPG", i))->setBitmap(placeholder); };
        const double appendEarly = microsecondsEach(0, tenth, append);
        microsecondsEach(tenth, count - tenth, append);
        const double appendLate = microsecondsEach(count - tenth, count, append);
        std::printf("append: %d items, %.2f us each for the first %d, %.2f us for the last %d\n", count,
            appendEarly, tenth, appendLate, tenth);

        const auto render = [&](int) { strip->render(); };
        const double renderStart = microsecondsEach(0, 100, render);
        strip->scrollTo(strip->getMaxScrollOffset());
        const double renderEnd = microsecondsEach(0, 100, render);
        std::printf("render: %.1f us at the row's start, %.1f us at its end\n", renderStart, renderEnd);

        strip->scrollTo(0);
        const int pitch = strip->getPitch();
        const auto scroll = [&](int) {
            strip->scrollBy(pitch);
            strip->render();
        };
        const double scrollEarly = microsecondsEach(0, tenth, scroll);
        microsecondsEach(tenth, count - tenth, scroll);
        const double scrollLate = microsecondsEach(count - tenth, count, scroll);
        std::printf(
            "scroll step (%d px and a drawing): %.1f us each early in the row, %.1f us late; end %s\n", pitch,
            scrollEarly, scrollLate,
            strip->getScrollOffset() == strip->getMaxScrollOffset() ? "reached" : "NOT reached");
        if (strip->getScrollOffset() != strip->getMaxScrollOffset())
            status = 1;

        const long itemsKiB = peakKiB();
        // Discarded as a scan's cancelled items go, from the row's end with the view at its
        // start, then the rest all at once.
        strip->scrollTo(0);
        const int half = count / 2;
        const auto remove = [&](int) { strip->removeItem(strip->getItemCount() - 1); };
        const double removeEarly = microsecondsEach(0, tenth, remove);
        microsecondsEach(tenth, half - tenth, remove);
        const double removeLate = microsecondsEach(half - tenth, half, remove);
        const int rest = strip->getItemCount();
        const double clearEach = microsecondsEach(0, 1, [&](int) { strip->clear(); }) / rest;
        std::printf(
            "discard from the end: %.2f us each for the first %d, %.2f us for the last %d; the other %d "
            "cleared at %.2f us each\n",
            removeEarly, tenth, removeLate, tenth, rest, clearEach);
        std::printf("peak memory: %.1f MiB (%.1f MiB before the items, %.1f MiB with them)\n",
            peakKiB() / 1024.0, baseKiB / 1024.0, itemsKiB / 1024.0);
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    wxEntryCleanup();
    return status;
}
