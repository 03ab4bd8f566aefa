#include "application/src/Application/ControllerEventHandler.h"

#include "application/src/Application/Controller.h"

using namespace Application;

ControllerEventHandler::ControllerEventHandler()
{
    if (Controller::instance)
        Controller::instance->registerEventHandler(this);
}

ControllerEventHandler::~ControllerEventHandler()
{
    // The controller clears its pointer first when it goes, so late listeners do not reach it.
    if (Controller::instance)
        Controller::instance->unregisterEventHandler(this);
}

void ControllerEventHandler::command(const std::string&) { }

void ControllerEventHandler::secondaryInstanceSignalled() { }
