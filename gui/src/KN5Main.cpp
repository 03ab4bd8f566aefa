// The entry of the recovery program KN5. It reads no command-line arguments.
#include "gui/src/KN5App.h"
#include "gui/appgui/src/TerminationSignals.h"
#include "recovery/src/KNApp/DeviceRescanThread.h"

#include <wx/log.h>

int main(int, char** argv)
{
    TerminationSignals::install();
    wxSetAssertHandler(nullptr);
    // The toolkit's own debug and trace messages are dropped.
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInstance(new KN5App);
    int toolkitArgc = 1;
    const int code = wxEntry(toolkitArgc, argv);
    // A device rescan abandoned at the end (a drive that does not answer) would read what the
    // destruction of the static objects frees.
    KNApp::DeviceRescanThread::endProcess(code);
}
