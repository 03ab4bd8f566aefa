// RecorderInfo: one disc recorder of the burn window's list, as the controller keeps it: the
// recorder's id and the texts its row shows, rebuilt by refresh. GUI thread only.
#pragma once

#include "application/src/VariableSet.h"

#include <string>

namespace DiscRec {
class Device;
class Manager;
}
namespace Log {
class ObjectDumper;
}

class RecorderInfo {
public:
    RecorderInfo(DiscRec::Manager* manager, std::string id);

    /// Asks the recorder again and replaces the variables; a recorder the manager no longer
    /// knows is logged and keeps its last texts.
    void refresh();
    /// Null when the manager does not know the id.
    DiscRec::Device* getDevice() const;

    const std::string& getID() const { return FID; }
    const Translation::VariableSet& variables() const { return FVariables; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

    DiscRec::Manager* FManager = nullptr; // not owned
    std::string FID;
    Translation::VariableSet FVariables;
};
