// KNApp::DeletedEntryName: the name a found file is saved under where its entry lost its first
// character. A deleted FAT entry shows "?" in its place ("?MG_0001.JPG"); the program and
// kn_recover both save it as "_" or, where a camera's name is plain, with the letter back, so
// that one entry has one name on every road.
#pragma once

#include <string>

namespace KNApp {

class DeletedEntryName {
public:
    /// The name to save under for the name an entry shows: where it is no valid file name and
    /// begins with "?", that character becomes "_" and the name is repaired (repairShortName);
    /// empty when it is still no valid name then. Every other name is returned unchanged.
    static std::string savedName(const std::string& shown);
    /// A deleted FAT 8.3 name whose first character became "_": "_MG" → "IMG", "_SC" → "DSC",
    /// "_VI" with the extension "AVI" → "AVI". Anything else stays.
    static std::string repairShortName(const std::string& name);
};

} // namespace KNApp
