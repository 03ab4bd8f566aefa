// Brings a controller up and down as a program would, for tests that need a process of its own
// (tracing its file opens, a later instance). Arguments: the OEM file name and an optional
// debug base folder ending in '/'. Prints "started" once initialised; fatal start-up failures
// and a later instance end the process inside the controller.
#include "application/src/Application/Controller.h"

#include <cstdio>
#include <string>

namespace {

class ProbeController : public Application::Controller {
public:
    ProbeController(const std::string& oemFileName, const std::string& debugBase)
        : Controller(Application::ControllerSetup { oemFileName, debugBase })
    {
        Application::programController = this;
        initialize();
    }
    ~ProbeController() override { Application::programController = nullptr; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        return 2;
    ProbeController controller(argv[1], argc == 3 ? argv[2] : "");
    std::printf("started\n");
    std::fflush(stdout);
    return 0;
}
