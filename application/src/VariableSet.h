// Translation::VariableSet: the named text variables handed with a string ID to the
// translation system. The set... operations add a variable and leave one of the same name
// as it is; the replace... operations add or overwrite. Names and values are UTF-8; names
// are ordered bytewise.
#pragma once

#include "devices/src/EBusType.h"
#include "devices/src/EDeviceClass.h"
#include "devices/src/ELogicalDeviceType.h"
#include "devices/src/EPhysicalDeviceType.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class Time;
}

namespace Translation {

class VariableSet {
public:
    /// The parent's variables show through where this set lacks them; not owned.
    explicit VariableSet(const VariableSet* parent = nullptr)
        : FParent(parent)
    {
    }

    void setParent(const VariableSet* parent) { FParent = parent; }
    const VariableSet* parent() const { return FParent; }

    void set(const std::string& name, std::string_view text);
    /// A null text is stored as the empty text.
    void set(const std::string& name, const char* text);
    void set(const std::string& name, const std::string& text) { set(name, std::string_view(text)); }
    void setInt(const std::string& name, int32_t value);
    void setUInt(const std::string& name, uint32_t value);
    void setUInt64(const std::string& name, uint64_t value);
    void setBool(const std::string& name, bool value);
    /// The result's name ("resOK" ...), "<Unknown>" for a value outside the list.
    void setResult(const std::string& name, ErrorCodes::EResult value);
    /// The value's name ("dcLogical", "btUSB" ...); the empty text for a value outside
    /// the list.
    void set(const std::string& name, Devices::EDeviceClass value);
    void set(const std::string& name, Devices::EBusType value);
    void set(const std::string& name, Devices::ELogicalDeviceType value);
    void set(const std::string& name, Devices::EPhysicalDeviceType value);

    void replace(const std::string& name, std::string_view text);
    void replaceInt(const std::string& name, int32_t value);
    void replaceUInt64(const std::string& name, uint64_t value);
    void replaceBool(const std::string& name, bool value);

    /// The date and time variables of a time under a name prefix: prefix + "Year", "Month"
    /// (1..12), "Day", "Hour", "Minute", "Second", "WeekDay" ("Sun".."Sat"), "TimeStamp"
    /// (whole seconds since 1970), "Time" (without seconds), "DateLong" and "DateShort" in
    /// the user's locale. Broken down in local time when local is set, else in UTC.
    void setTime(const std::string& prefix, const Utils::Time& time, bool local);
    void replaceTime(const std::string& prefix, const Utils::Time& time, bool local);

    /// Appends Lua definitions of this set's own variables (not the parent's): "Vars = { }",
    /// then per variable in name order a local of its name and a field of Vars. Values set as
    /// numbers (setInt, setUInt, setUInt64, replaceInt, replaceUInt64 and the numbers of
    /// setTime) are written as numbers; every other value, however much it looks like a
    /// number ("007", "1e3", a 17-digit serial), as a quoted string whose quotes, backslashes
    /// and bytes below 32 are escaped, so that any value gives valid Lua and stays exactly as
    /// it is. A name that is no Lua name gets only the field, written as Vars["name"].
    void writeLuaPreamble(std::ostream& out) const;
    /// As writeLuaPreamble, but the variables become fields of the code's environment instead of
    /// locals (Lua allows 200 locals in a function, a request may have more variables), and
    /// "Vars = { }" is left to the caller, so that the fields of several sets add up in Vars.
    void writeLuaFields(std::ostream& out) const;

    /// Whether this set or one up the parent chain holds the name.
    bool has(const std::string& name) const;
    /// The value of the first set of the chain (this one first) that holds the name; the
    /// empty text when none does.
    const std::string& get(const std::string& name) const;
    /// Removes this set's variables; the parent stays.
    void clear()
    {
        FVars.clear();
        FNumbers.clear();
    }
    /// Whether the set's own variable of that name was set as a number.
    bool isNumber(const std::string& name) const { return FNumbers.count(name) != 0; }
    const std::map<std::string, std::string>& variables() const { return FVars; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

    /// Same variables with the same values (the parents are not compared).
    bool operator==(const VariableSet& other) const { return FVars == other.FVars; }

private:
    template <class Store> void storeTime(const std::string& prefix, const Utils::Time& time, bool local, Store store);
    /// Adds the variable, or overwrites it when asked to; marks it a number or a text.
    void store(const std::string& name, std::string_view value, bool number, bool overwrite);
    void writeLuaDefinitions(std::ostream& out, bool locals) const;

    const VariableSet* FParent = nullptr; // not owned
    std::map<std::string, std::string> FVars;
    std::set<std::string> FNumbers; // names of FVars whose values were set as numbers
};

} // namespace Translation
