// OEM::Variant: the typed content of an OEM value: a bool, an int32, an int64, a float, a
// double, a text, a string list with its selected index, or a blob. Readers of another type
// answer a fixed result (false, -1, NaN, the empty text, no data) and setters of another type
// change nothing and answer false; there is no conversion between types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace OEM {

/// The value types, numbered as stored in the OEM file.
enum EType : int32_t {
    vtBool = 0,
    vtInt32 = 1,
    vtInt64 = 2,
    vtFloat = 3,
    vtDouble = 4,
    vtString = 5,
    vtStringList = 6,
    vtBlob = 7,
};

/// The type's name in the compiler's sources ("bool", "int32" ... "blob"); empty for a
/// number outside the list.
std::string_view typeName(int32_t type);
/// The type of a name of typeName; false when the name is none of them.
bool typeFromName(std::string_view name, EType& type);

class Variant {
public:
    /// An enumeration: its items are the choices and the selected index is its value.
    struct StringList {
        std::vector<std::string> items;
        int32_t selected = -1; // -1: nothing selected
        bool operator==(const StringList&) const = default;
    };

    /// The bool false.
    Variant() = default;
    explicit Variant(bool value);
    explicit Variant(int32_t value);
    explicit Variant(int64_t value);
    explicit Variant(float value);
    explicit Variant(double value);
    explicit Variant(std::string text);
    explicit Variant(const char* text);
    /// The index is kept only when 0 <= index < item count; otherwise nothing is selected.
    Variant(std::vector<std::string> items, int32_t selectedIndex);
    /// A null pointer or a length of 0 gives an empty blob.
    Variant(const void* data, uint32_t length);
    /// A blob that takes the bytes over.
    static Variant blob(std::vector<uint8_t> bytes);

    EType type() const { return static_cast<EType>(FPayload.index()); }

    bool asBool() const;
    int32_t asInt() const;
    int64_t asInt64() const;
    float asFloat() const;
    double asDouble() const;
    /// One shared empty text for another type.
    const std::string& asString() const;
    int32_t listCount() const;
    /// The shared empty text for another type and for an index outside 0 .. count - 1.
    const std::string& listItem(int32_t index) const;
    int32_t selectedIndex() const;
    /// The position of the first item equal to the text; -1 when absent or not a list.
    int32_t indexOf(std::string_view text) const;
    /// Null for an empty blob and for another type.
    const uint8_t* blobData() const;
    uint32_t blobSize() const;
    /// The items of a string list; null for another type.
    const StringList* stringList() const { return std::get_if<StringList>(&FPayload); }

    bool setBool(bool value);
    bool setInt(int32_t value);
    bool setInt64(int64_t value);
    bool setFloat(float value);
    bool setDouble(double value);
    bool setString(std::string_view text);
    /// An int32 stores the number; a string list selects that index when it lies inside.
    bool set(int32_t value);
    /// A text stores it; a string list selects the first item equal to it.
    bool set(std::string_view text);
    bool setSelectedIndex(int32_t index);
    /// Selects the first item equal to the text and hands its index out (when asked for).
    bool selectItem(std::string_view text, int32_t* foundIndex = nullptr);
    /// Replaces the bytes; a null pointer or a length of 0 leaves an empty blob.
    bool setBlob(const void* data, uint32_t length);
    /// Copies the other's payload when the types agree. String lists must hold equal items in
    /// the same order, and only the selected index is taken.
    bool assign(const Variant& other);

    bool operator==(const Variant&) const = default;

private:
    using Blob = std::vector<uint8_t>;
    std::variant<bool, int32_t, int64_t, float, double, std::string, StringList, Blob> FPayload { false };
};

} // namespace OEM
