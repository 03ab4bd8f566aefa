// Brings the diagnostics controller up on the display of DISPLAY with the OEM file and the
// translations of a folder (the argument), prints "started" and ends with exit code 0; a start
// that fails shows the fatal-error box, which the test closes, and ends with exit code 1. With
// "report" after the folder it also builds the report window.
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLReport.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "report"))
        return 2;
    const std::string base = argv[1];
    int toolkitArgc = 1; // the folder is not the toolkit's
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(toolkitArgc, argv))
        return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    {
        TSL::TSLController controller(base);
        if (argc == 3)
            (new TSL::TSLReport(nullptr))->Destroy();
        std::printf("started\n");
        std::fflush(stdout);
    }
    wxEntryCleanup();
    return 0;
}
