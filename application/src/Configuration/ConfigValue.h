// Configuration::ConfigValue: one setting entry of the settings tree: a name and one integer,
// text or float (type 0 while unset). Reading converts between the three; every setter
// clears the other two members.
#pragma once

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Configuration {

class ConfigValue {
public:
    enum EType : int32_t { vtUnset = 0, vtInteger = 1, vtString = 2, vtFloat = 3 };

    explicit ConfigValue(std::string name);

    const std::string& name() const { return FName; }
    int32_t type() const { return FType; }

    /// Integer: itself; text: read as atoi reads it (saturated at the 32-bit limits); float:
    /// truncated toward zero (saturated, NaN gives 0); unset: 0.
    int32_t getInt() const;
    /// Integer: decimal; float: as a text stream writes it by default (six significant
    /// digits); text: itself; unset: empty.
    std::string getString() const;
    /// Float: itself; integer: converted; text and unset: 0.
    float getFloat() const;

    void setInt(int32_t value);
    void setString(std::string text);
    void setFloat(float value);
    /// Back to type 0 with every member cleared.
    void reset();

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::string FName;
    int32_t FType = vtUnset;
    std::string FText;
    int32_t FInteger = 0;
    float FFloat = 0;
};

} // namespace Configuration
