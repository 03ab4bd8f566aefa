/*
 * Loads icon rules from an OEM group and picks the first one that fits a device. initFromOEM
 * checks each pattern and appends the icons to FIcons in name order; getIcon and getIconPath both
 * go through choose, so they agree on the icon. choose compares the device's exported variables
 * with the conditions and remembers a hit in FCache by identifier.
 */
#include "tsl/src/DeviceIcons.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Regex.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/TSLDevice.h"

using namespace TSL;

namespace {

// Loading and matching both compile through here, so a pattern is judged by the same options in
// both.
bool compileCondition(Utils::Regex& regex, const std::string& pattern)
{
    return regex.compile(pattern, false, false);
}

} // namespace

void DeviceIcons::Icon::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("ImagePath", FImagePath);
    dumper.member("Conditions", FConditions);
}

DeviceIcons::~DeviceIcons()
{
    FIcons.clear();
    FCache.clear();
}

void DeviceIcons::initFromOEM(const OEM::Group& group)
{
    // A later group of the same name replaces the earlier one.
    std::map<std::string, int32_t> byName;
    // For groups A, B, A at 0, 1, 2 the map holds A at 2 and B at 1, and walking it gives the name
    // order in which icons are tried.
    for (int32_t i = 0; i < group.groupCount(); ++i)
        byName[group.groupAt(i).name()] = i;

    for (const auto& [name, index] : byName) {
        const OEM::Group& child = group.groupAt(index);
        auto icon = std::make_unique<Icon>();
        for (int32_t v = 0; v < child.valueCount(); ++v) {
            const OEM::Value& value = child.valueAt(v);
            if (value.content().type() != OEM::vtString)
                continue;
            const std::string& pattern = value.content().asString();
            Utils::Regex regex;
            if (!compileCondition(regex, pattern)) {
                LOG_ERROR(this) << child.path() << "/" << value.name() << " isn't a valid regex";
                throw OEM::OEMError("Invalid regex");
            }
            icon->FConditions[value.name()] = pattern;
        }
        // A missing "Image" throws here, before the icon joins the list, so no half-made icon is
        // left behind.
        const OEM::Value& image = child.value("Image");
        icon->FBitmap = WXUtils::bitmapFromOEM(image);
        icon->FImagePath = child.path() + "/Image";
        FIcons.push_back(std::move(icon));
    }
}

int32_t DeviceIcons::choose(const TSLDevice* device)
{
    if (!device)
        return -1;
    // The identifier alone is the key: once an icon is chosen, later changes of the device's
    // variables do not alter it.
    const std::string& key = device->getIdentifier();
    if (const auto cached = FCache.find(key); cached != FCache.end())
        return cached->second;

    Translation::VariableSet variables;
    device->exportVariables(variables);
    for (size_t i = 0; i < FIcons.size(); ++i) {
        bool matches = true;
        for (const auto& [name, pattern] : FIcons[i]->FConditions) {
            // A variable the device does not export fails the condition. An icon without
            // conditions fits every device and hides the icons after it.
            if (!variables.has(name)) {
                matches = false;
                break;
            }
            Utils::Regex regex;
            if (!compileCondition(regex, pattern) || !regex.match(variables.get(name))) {
                matches = false;
                break;
            }
        }
        if (matches) {
            // The index stays good because icons are only appended while the object lives.
            FCache[key] = int32_t(i);
            return int32_t(i);
        }
    }
    // A miss is not cached, so the rules are tried again at the next request.
    return -1;
}

wxBitmap DeviceIcons::getIcon(const TSLDevice* device)
{
    const int32_t index = choose(device);
    return index >= 0 ? FIcons[size_t(index)]->FBitmap : wxBitmap();
}

std::string DeviceIcons::getIconPath(const TSLDevice* device)
{
    const int32_t index = choose(device);
    return index >= 0 ? FIcons[size_t(index)]->FImagePath : std::string();
}

void DeviceIcons::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Icons", FIcons.size());
    dumper.member("Cache", FCache);
}
