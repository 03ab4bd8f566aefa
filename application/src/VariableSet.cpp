/*
 * Keeps named values as text, together with a note of which were given as numbers, and writes them
 * out as Lua source. The typed setters and replacers turn their value into text and end in store,
 * which alone decides whether an existing entry gives way and keeps the number marks in step with
 * the values. Lookups climb the parent chain, while the Lua output, the comparison and the dump
 * see only the set's own variables. The number marks matter when Lua is written: they decide
 * between a bare and a quoted value.
 */
#include "application/src/VariableSet.h"

#include "application/src/Translation/LocaleTime.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Time.h"

using namespace Translation;

namespace {

// Bounded: a set whose parent chain loops answers as if the chain ended.
constexpr int MaxParentDepth = 64;

// The range is checked on the integer before the name is asked for, so a value cast from foreign
// data gives the empty text. Callers pass the last enumerator to be named as the upper bound.
template <class E> std::string listedText(E value, int32_t last)
{
    return int32_t(value) >= 0 && int32_t(value) <= last ? Devices::toText(value) : std::string();
}

} // namespace

// An existing entry that may not be overwritten returns before the mark is touched, so value and
// mark stay a pair. After setInt("Count", 5), set("Count", "x") changes nothing, whereas
// replace("Count", "x") stores x and removes the number mark.
void VariableSet::store(const std::string& name, std::string_view value, bool number, bool overwrite)
{
    const auto [at, added] = FVars.try_emplace(name, value);
    if (!added && !overwrite)
        return;
    if (!added)
        at->second = std::string(value);
    if (number)
        FNumbers.insert(name);
    else
        FNumbers.erase(name);
}

void VariableSet::set(const std::string& name, std::string_view text) { store(name, text, false, false); }

// Building a std::string_view from a null pointer is undefined, hence the test before the
// conversion.
void VariableSet::set(const std::string& name, const char* text)
{
    set(name, std::string_view(text ? text : ""));
}

void VariableSet::setInt(const std::string& name, int32_t value) { store(name, std::to_string(value), true, false); }

void VariableSet::setUInt(const std::string& name, uint32_t value) { store(name, std::to_string(value), true, false); }

void VariableSet::setUInt64(const std::string& name, uint64_t value)
{
    store(name, std::to_string(value), true, false);
}

// Stored as text, so Lua sees a quoted string. Since "false" is a non-empty string and therefore
// true in a Lua condition, scripts have to compare with "true" or "false".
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

void VariableSet::replace(const std::string& name, std::string_view text) { store(name, text, false, true); }

void VariableSet::replaceInt(const std::string& name, int32_t value) { store(name, std::to_string(value), true, true); }

void VariableSet::replaceUInt64(const std::string& name, uint64_t value)
{
    store(name, std::to_string(value), true, true);
}

void VariableSet::replaceBool(const std::string& name, bool value) { replace(name, value ? "true" : "false"); }

// Looks at 64 sets at most, this one included. A variable holding the empty text counts as
// present, which get alone cannot tell from a missing one.
bool VariableSet::has(const std::string& name) const
{
    int depth = 0;
    for (const VariableSet* set = this; set && depth < MaxParentDepth; set = set->FParent, ++depth)
        if (set->FVars.count(name) != 0)
            return true;
    return false;
}

// The nearest set wins, so a child's value hides its parent's. The reference points into the set
// that holds the variable, or to a static empty text, and must not outlive that entry.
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

namespace {

// Indexed by the weekday component with Sunday as 0. The names are English in every locale, unlike
// the date texts.
constexpr const char* WeekDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decides whether a name can stand bare in "local X" and "Vars.X". Only ASCII letters, digits and
// the underscore pass, so "2nd", "Disk-Name", "end" and names with UTF-8 letters are refused and
// written as quoted keys.
bool isLuaName(const std::string& name)
{
    static const char* const Keywords[] = { "and", "break", "do", "else", "elseif", "end", "false", "for",
        "function", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while" };
    if (name.empty() || isDigit(name[0]))
        return false;
    for (const char c : name)
        if (!(isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'))
            return false;
    for (const char* keyword : Keywords)
        if (name == keyword)
            return false;
    return true;
}

// A quoted Lua string: quotes and backslashes escaped, bytes below 32 as three-digit decimal
// escapes (so that a digit after them is not taken into the escape).
void writeLuaString(std::ostream& out, std::string_view text)
{
    out << '"';
    for (const char c : text) {
        // Unsigned, because a plain char may be negative from 0x80 on: UTF-8 bytes would then
        // count as below 32 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (byte < 32) {
            // Byte 31 gives the digits 0, 3 and 1, thus \031. The array has no terminating zero,
            // so it is written by its size.
            const char escape[] = { '\\', char('0' + byte / 100), char('0' + byte / 10 % 10), char('0' + byte % 10) };
            out.write(escape, sizeof escape);
        } else {
            out << c;
        }
    }
    out << '"';
}

} // namespace

// Shared by setTime and replaceTime, which differ only in the store function they pass; its last
// argument says whether the value is a number. With the prefix "Start" the names are "StartYear",
// "StartMonth" and so on.
template <class Store>
void VariableSet::storeTime(const std::string& prefix, const Utils::Time& time, bool local, Store store)
{
    const Utils::TimeComponents parts = local ? time.toLocalComponents() : time.toUTCComponents();
    store(prefix + "Year", std::to_string(parts.year), true);
    // The component counts months from 0, so January becomes 1.
    store(prefix + "Month", std::to_string(parts.month + 1), true);
    store(prefix + "Day", std::to_string(parts.day), true);
    store(prefix + "Hour", std::to_string(parts.hour), true);
    store(prefix + "Minute", std::to_string(parts.minute), true);
    store(prefix + "Second", std::to_string(parts.second), true);
    store(prefix + "WeekDay", parts.weekday >= 0 && parts.weekday <= 6 ? WeekDays[parts.weekday] : "", false);
    // Taken from the time itself, not from its parts, so local makes no difference here.
    store(prefix + "TimeStamp", std::to_string(time.toSeconds()), true);
    const LocaleTimeTexts texts = formatLocaleTime(parts);
    store(prefix + "Time", texts.FTime, false);
    store(prefix + "DateLong", texts.FDateLong, false);
    store(prefix + "DateShort", texts.FDateShort, false);
}

void VariableSet::setTime(const std::string& prefix, const Utils::Time& time, bool local)
{
    storeTime(prefix, time, local,
        [this](const std::string& name, const std::string& value, bool number) { store(name, value, number, false); });
}

void VariableSet::replaceTime(const std::string& prefix, const Utils::Time& time, bool local)
{
    storeTime(prefix, time, local,
        [this](const std::string& name, const std::string& value, bool number) { store(name, value, number, true); });
}

void VariableSet::writeLuaPreamble(std::ostream& out) const
{
    // The table has to exist before the definitions that follow assign its fields.
    out << "Vars = { }\n";
    writeLuaDefinitions(out, true);
}

void VariableSet::writeLuaFields(std::ostream& out) const { writeLuaDefinitions(out, false); }

// With locals, a number Count of 5 gives "local Count = 5;" and "Vars.Count = 5;" on two lines. A
// text A named Disk-Name gives only Vars["Disk-Name"] = "A"; in either mode.
void VariableSet::writeLuaDefinitions(std::ostream& out, bool locals) const
{
    for (const auto& variable : FVars) {
        const std::string& name = variable.first;
        const std::string& value = variable.second;
        // Only values set as numbers: a serial or a label of digits stays the text it is.
        const bool number = FNumbers.count(name) != 0;
        const auto writeValue = [&] {
            if (number)
                out << value;
            else
                writeLuaString(out, value);
        };
        // A field named Vars would replace the table the next lines fill.
        if (isLuaName(name) && (locals || name != "Vars")) {
            out << (locals ? "local " : "") << name << " = ";
            writeValue();
            out << ";\nVars." << name << " = ";
        } else {
            out << "Vars[";
            writeLuaString(out, name);
            out << "] = ";
        }
        writeValue();
        out << ";\n";
    }
}
