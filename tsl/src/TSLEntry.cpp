// The entry of the diagnostics program TSL. It reads no command-line arguments and never raises
// its own rights: started without the rights to a device, it lists it as not ready.
#include "gui/appgui/src/TerminationSignals.h"
#include "tsl/src/TSLApp.h"

#include <wx/log.h>

int main(int, char** argv)
{
    TerminationSignals::install();
    wxSetAssertHandler(nullptr);
    // The toolkit's own debug and trace messages are dropped.
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInstance(new TSL::TSLApp);
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}
