#include "application/src/VariableSet.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Translation;

namespace {

// Bounded: a set whose parent chain loops answers as if the chain ended.
constexpr int MaxParentDepth = 64;

template <class E> std::string listedText(E value, int32_t last)
{
    return int32_t(value) >= 0 && int32_t(value) <= last ? Devices::toText(value) : std::string();
}

} // namespace

void VariableSet::set(const std::string& name, std::string_view text) { FVars.try_emplace(name, text); }

void VariableSet::set(const std::string& name, const char* text)
{
    set(name, std::string_view(text ? text : ""));
}

void VariableSet::setInt(const std::string& name, int32_t value) { set(name, std::to_string(value)); }

void VariableSet::setUInt(const std::string& name, uint32_t value) { set(name, std::to_string(value)); }

void VariableSet::setUInt64(const std::string& name, uint64_t value) { set(name, std::to_string(value)); }

void VariableSet::setBool(const std::string& name, bool value) { set(name, value ? "true" : "false"); }

void VariableSet::setResult(const std::string& name, ErrorCodes::EResult value)
{
    set(name, ErrorCodes::resultName(value));
}

void VariableSet::set(const std::string& name, Devices::EDeviceClass value)
{
    set(name, listedText(value, Devices::dcVirtual));
}

void VariableSet::set(const std::string& name, Devices::EBusType value)
{
    set(name, listedText(value, Devices::btOther));
}

void VariableSet::set(const std::string& name, Devices::ELogicalDeviceType value)
{
    set(name, listedText(value, Devices::ldtOther));
}

void VariableSet::set(const std::string& name, Devices::EPhysicalDeviceType value)
{
    set(name, listedText(value, Devices::pdtOther));
}

void VariableSet::replace(const std::string& name, std::string_view text) { FVars[name] = std::string(text); }

void VariableSet::replaceInt(const std::string& name, int32_t value) { replace(name, std::to_string(value)); }

void VariableSet::replaceUInt64(const std::string& name, uint64_t value) { replace(name, std::to_string(value)); }

void VariableSet::replaceBool(const std::string& name, bool value) { replace(name, value ? "true" : "false"); }

bool VariableSet::has(const std::string& name) const
{
    int depth = 0;
    for (const VariableSet* set = this; set && depth < MaxParentDepth; set = set->FParent, ++depth)
        if (set->FVars.count(name) != 0)
            return true;
    return false;
}

const std::string& VariableSet::get(const std::string& name) const
{
    static const std::string empty;
    int depth = 0;
    for (const VariableSet* set = this; set && depth < MaxParentDepth; set = set->FParent, ++depth)
        if (const auto found = set->FVars.find(name); found != set->FVars.end())
            return found->second;
    return empty;
}

void VariableSet::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("FVars", FVars); }
