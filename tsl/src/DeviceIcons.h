// TSL::DeviceIcons: the picture of each device in the diagnostics program, chosen by the OEM
// rules of "UI/Config/DeviceList/Icons". Every child group there is one icon: its "Image"
// value the picture, each text value a condition (variable name -> regular expression, matched
// case-insensitively anywhere in the variable's text). Icons are tried in the byte order of
// their group names; the first whose conditions all hold wins, and the choice is kept per
// device identifier for as long as the object lives. The recovery program has its own rules
// (KNApp::DeviceIcons).
#pragma once

#include <wx/bitmap.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}
namespace OEM {
class Group;
}

namespace TSL {

class TSLDevice;

class DeviceIcons {
public:
    struct Icon {
        /// The OEM path of the picture value: the group's path + "/Image".
        std::string FImagePath;
        wxBitmap FBitmap;
        /// Variable name -> expression text, in name order.
        std::map<std::string, std::string> FConditions;

        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    DeviceIcons() = default;
    DeviceIcons(const DeviceIcons&) = delete;
    DeviceIcons& operator=(const DeviceIcons&) = delete;
    ~DeviceIcons();

    /// Adds one icon per child group. Throws OEM::OEMError "Invalid regex" (after an error line
    /// naming the value's full path) for a condition that does not compile, and the OEM lookup
    /// error for a group without "Image"; the icons made before stay.
    void initFromOEM(const OEM::Group& group);

    /// The chosen icon's picture, or the empty bitmap when no icon matches.
    wxBitmap getIcon(const TSLDevice* device);
    /// The chosen icon's OEM path, or the empty text.
    std::string getIconPath(const TSLDevice* device);

    size_t iconCount() const { return FIcons.size(); }
    const Icon& iconAt(size_t index) const { return *FIcons[index]; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    /// The index of the chosen icon, or -1.
    int32_t choose(const TSLDevice* device);

    std::vector<std::unique_ptr<Icon>> FIcons;
    std::map<std::string, int32_t> FCache; // identifier -> icon index
};

} // namespace TSL
