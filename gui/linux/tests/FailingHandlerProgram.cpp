// KN5 whose controller meets a missing OEM key in an event handler once the program runs (on
// its first idle pass with the main window shown), as a window would that reads a key the
// product file lacks. The tests expect the orderly end: the message names the key, exit 1.
#include "application/src/OEM/OEMError.h"
#include "gui/src/KN5App.h"
#include "gui/src/KNController.h"
#include "gui/appgui/src/TerminationSignals.h"
#include "gui/src/WindowMain.h"

#include <wx/log.h>

namespace {

class FailingController : public KNController {
public:
    void processIdle() override
    {
        KNController::processIdle();
        if (mainWindow() && mainWindow()->IsShown())
            throw OEM::OEMError("Value 'UI/Graphics/PageNoSuch/Picture' not found");
    }
};

class FailingApp : public KN5App {
protected:
    void createController() override { new FailingController(); }
};

} // namespace

int main(int, char** argv)
{
    TerminationSignals::install();
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInstance(new FailingApp);
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}
