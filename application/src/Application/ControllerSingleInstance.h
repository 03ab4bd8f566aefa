// Application::ControllerSingleInstance: the single-instance check of the controller; a signal
// from a later instance reaches the controller.
#pragma once

#include "foundation/src/Utils/SingleInstance.h"

namespace Application {

class ControllerSingleInstance : public Utils::SingleInstance {
public:
    explicit ControllerSingleInstance(const std::string& id) : Utils::SingleInstance(id) { }
    void onSignal() override;
};

} // namespace Application
