// KNApp::DeviceIcons: picks a device's icon by rules from the OEM group
// "UI/Config/DeviceList/Icons". Each child group is one icon: its "Image" picture and its
// text values, each a rule named after a device text variable whose value is searched,
// case-insensitively, for the rule's regular expression. The first icon all of whose rules
// match wins; an icon without rules matches every device.
#pragma once

#include <wx/bitmap.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KN {
class DeviceRef;
}
namespace Log {
class ObjectDumper;
}
namespace OEM {
class Group;
}
namespace Translation {
class VariableSet;
}

namespace KNApp {

class DeviceIcons {
public:
    struct Entry {
        wxBitmap FBitmap;
        /// Rule name (a device variable) to pattern.
        std::map<std::string, std::string> FRules;
    };

    DeviceIcons();
    ~DeviceIcons();
    DeviceIcons(const DeviceIcons&) = delete;
    DeviceIcons& operator=(const DeviceIcons&) = delete;

    /// Appends one entry per child group. A pattern that does not compile, or a group
    /// without "Image", throws OEM::OEMError; the entries made before stay.
    void initFromOEM(const OEM::Group& group);

    /// The icon of a device (its variables from the program's controller); without a device,
    /// that of an image file not yet opened. An empty bitmap when no entry matches.
    wxBitmap getIcon(KN::DeviceRef* device) const;
    /// The index of the first entry that matches the variables, -1 when none does.
    int32_t findEntry(const Translation::VariableSet& variables) const;

    size_t entryCount() const { return FEntries.size(); }
    const Entry& entry(size_t index) const { return *FEntries.at(index); }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::vector<std::unique_ptr<Entry>> FEntries;
};

} // namespace KNApp
