// TSL::OperationManagerEventHandler: what the windows that show the queue hear from it, on the
// GUI thread. A false answer to a start or an end ends the run.
#pragma once

#include <string>

namespace TSL {

class OperationManagerEventHandler {
public:
    virtual ~OperationManagerEventHandler() = default;

    virtual void onOperationAdded(const std::string& id) = 0;
    virtual void onOperationRemoved(const std::string& id) = 0;
    virtual void onOperationStatusChanged(const std::string& id) = 0;
    /// True lets the run go on.
    virtual bool onOperationFinished(const std::string& id) = 0;
    /// True lets the operation start.
    virtual bool onOperationStarting(const std::string& id) = 0;
    virtual void onAllOperationsFinished() = 0;
};

} // namespace TSL
