// Brings up a window controller on the display of DISPLAY and fails after start: the test
// closes the fatal-error box and expects exit code 1. Argument: the folder with KN5.OEM and lng.
#include "gui/appgui/src/GUIController.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <string>

namespace {

class BoxController : public Application::GUIController {
public:
    explicit BoxController(const std::string& base) : GUIController(Application::ControllerSetup { "KN5.OEM", base })
    {
        Application::programController = this;
        initialize();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string base = argv[1];
    int toolkitArgc = 1; // the folder is not the toolkit's
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(toolkitArgc, argv))
        return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    BoxController controller(base);
    controller.fatalError("Something failed after start", "NoSuchText", Translation::VariableSet());
}
