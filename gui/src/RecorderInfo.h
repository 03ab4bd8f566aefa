// RecorderInfo: one disc recorder of the burn window's list, as the controller keeps it.
#pragma once

#include <map>
#include <string>

namespace DiscRec {
class Manager;
}

struct RecorderInfo {
    DiscRec::Manager* FManager = nullptr; // not owned
    std::string FID;
    int FState = 0;
    std::map<std::string, std::string> FProperties;
};
