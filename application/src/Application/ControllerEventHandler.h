// Application::ControllerEventHandler: a listener of the controller, told about OEM, translation
// and settings changes, broadcast events, commands and signals from later instances. It
// registers itself with the controller while it lives, so it must be made while one exists.
#pragma once

#include <string>

namespace Application {

class ControllerEventHandler {
public:
    ControllerEventHandler();
    virtual ~ControllerEventHandler();
    ControllerEventHandler(const ControllerEventHandler&) = delete;
    ControllerEventHandler& operator=(const ControllerEventHandler&) = delete;

    virtual void oemChanged() = 0;
    virtual void translationChanged() = 0;
    virtual void configurationChanged() = 0;
    virtual void event(const std::string& text) = 0;
    virtual void command(const std::string& name);
    virtual void secondaryInstanceSignalled();
};

} // namespace Application
