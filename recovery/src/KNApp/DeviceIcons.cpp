/*
 * Loads icon entries from an OEM group and picks one for a device. initFromOEM checks each rule's
 * pattern and stores it as text; getIcon gathers the device's variables and findEntry tests them
 * against the entries in load order. Nothing matches until initFromOEM has run.
 */
#include "recovery/src/KNApp/DeviceIcons.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Regex.h"
#include "gui/wxutils/src/OEMLook.h"
#include "recovery/src/KNApp/KNBaseController.h"

using namespace KNApp;

DeviceIcons::DeviceIcons() = default;

DeviceIcons::~DeviceIcons() = default;

void DeviceIcons::initFromOEM(const OEM::Group& group)
{
    for (int32_t g = 0; g < group.groupCount(); ++g) {
        const OEM::Group& child = group.groupAt(g);
        auto entry = std::make_unique<Entry>();
        for (int32_t v = 0; v < child.valueCount(); ++v) {
            const OEM::Value& value = child.valueAt(v);
            // Only text values become rules; values of other types are passed over.
            if (value.content().type() != OEM::vtString)
                continue;
            Utils::Regex pattern;
            // This compilation is only a check, since the entry keeps the pattern's text. The
            // throw comes before the entry is appended, so a half-read one is never stored.
            if (!pattern.compile(value.content().asString(), false, false)) {
                LOG_ERROR(this) << child.path() << "/" << value.name() << " isn't a valid regex";
                throw OEM::OEMError("Invalid regex");
            }
            entry->FRules[value.name()] = value.content().asString();
        }
        entry->FBitmap = WXUtils::bitmapFromOEM(child.value("Image"));
        FEntries.push_back(std::move(entry));
    }
}

int32_t DeviceIcons::findEntry(const Translation::VariableSet& variables) const
{
    for (size_t i = 0; i < FEntries.size(); ++i) {
        // Starts true, so an entry without rules matches at once and hides every entry after it.
        bool matches = true;
        for (const auto& [name, text] : FEntries[i]->FRules) {
            // Compiled for every test: the rules are few and the list is drawn rarely.
            const Utils::Regex pattern(text);
            // A variable the device lacks fails the rule, even where the pattern would match an
            // empty text.
            if (!variables.has(name) || !pattern.isCompiled() || !pattern.match(variables.get(name))) {
                matches = false;
                break;
            }
        }
        if (matches)
            return int32_t(i);
    }
    return -1;
}

wxBitmap DeviceIcons::getIcon(KN::DeviceRef* device) const
{
    Translation::VariableSet variables;
    if (device) {
        // Without a controller the variables stay empty, and only an entry without rules can
        // match.
        if (KNBaseController::instance)
            KNBaseController::instance->fillInDeviceVars(device, variables);
    } else {
        variables.set("DeviceClass", "dcVirtual");
    }
    const int32_t index = findEntry(variables);
    return index < 0 ? wxBitmap() : FEntries[size_t(index)]->FBitmap;
}

void DeviceIcons::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FEntryCount", FEntries.size()); }
