// KNControllerEventHandler: a listener of the recovery program's controller. Besides the
// framework's notifications it hears of every page switch, before and after it, and of every
// idle pass of the controller.
#pragma once

#include "application/src/Application/GUIControllerEventHandler.h"

class KNControllerEventHandler : public Application::GUIControllerEventHandler {
public:
    virtual void pageChanging(int oldPage, int newPage) = 0;
    virtual void pageChanged(int newPage, int oldPage) = 0;
    virtual void tick() = 0;
};
