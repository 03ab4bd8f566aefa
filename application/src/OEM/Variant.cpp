/*
 * Implements a value whose type is the index of the active alternative in FPayload. Constructors
 * and blob choose that alternative, and the setters only change the payload inside it, so a type
 * never changes through them. Getters and setters probe with get_if, which gives null for another
 * type and so leads to the fixed fallback result or to false. The two set overloads and selectItem
 * build on the narrower setters and on indexOf, which lets a string list be driven by number or by
 * text.
 */
#include "application/src/OEM/Variant.h"

#include <array>
#include <limits>
#include <utility>

namespace OEM {

namespace {
    // asString and listItem return references, so their fallback must outlive the call.
    const std::string emptyText;

    // The position is the EType number: index 5 is "string" and vtString is 5. A new type must
    // take the same place here, in EType and in the alternatives of FPayload.
    constexpr std::array<std::string_view, 8> typeNames {
        "bool", "int32", "int64", "float", "double", "string", "stringlist", "blob"
    };
}

std::string_view typeName(int32_t type)
{
    if (type < 0 || type >= int32_t(typeNames.size()))
        return {};
    return typeNames[size_t(type)];
}

bool typeFromName(std::string_view name, EType& type)
{
    for (size_t i = 0; i < typeNames.size(); ++i) {
        if (typeNames[i] == name) {
            type = static_cast<EType>(i);
            return true;
        }
    }
    // The output keeps its former value when no name matches.
    return false;
}

Variant::Variant(bool value)
    : FPayload(std::in_place_type<bool>, value)
{
}

Variant::Variant(int32_t value)
    : FPayload(std::in_place_type<int32_t>, value)
{
}

Variant::Variant(int64_t value)
    : FPayload(std::in_place_type<int64_t>, value)
{
}

Variant::Variant(float value)
    : FPayload(std::in_place_type<float>, value)
{
}

Variant::Variant(double value)
    : FPayload(std::in_place_type<double>, value)
{
}

Variant::Variant(std::string text)
    : FPayload(std::in_place_type<std::string>, std::move(text))
{
}

// A std::string must not be built from a null pointer, so null becomes an empty text.
Variant::Variant(const char* text)
    : FPayload(std::in_place_type<std::string>, text ? text : "")
{
}

Variant::Variant(std::vector<std::string> items, int32_t selectedIndex)
{
    StringList list;
    list.items = std::move(items);
    // With 3 items, 0 to 2 are kept; 3 or a negative index leaves the default -1.
    if (selectedIndex >= 0 && size_t(selectedIndex) < list.items.size())
        list.selected = selectedIndex;
    FPayload = std::move(list);
}

Variant::Variant(const void* data, uint32_t length)
    : FPayload(std::in_place_type<Blob>)
{
    // setBlob refuses a payload of another type, so the initializer must have made the Blob
    // alternative active first.
    setBlob(data, length);
}

Variant Variant::blob(std::vector<uint8_t> bytes)
{
    Variant result;
    // The default payload is a bool; this assignment switches the alternative to Blob and with it
    // the type.
    result.FPayload = std::move(bytes);
    return result;
}

bool Variant::asBool() const
{
    const auto* value = std::get_if<bool>(&FPayload);
    return value ? *value : false;
}

int32_t Variant::asInt() const
{
    const auto* value = std::get_if<int32_t>(&FPayload);
    // A stored -1 looks the same as the fallback, so only type() tells them apart.
    return value ? *value : -1;
}

int64_t Variant::asInt64() const
{
    const auto* value = std::get_if<int64_t>(&FPayload);
    return value ? *value : -1;
}

float Variant::asFloat() const
{
    const auto* value = std::get_if<float>(&FPayload);
    // NaN is unequal even to itself, so a caller has to detect it with std::isnan and not with ==.
    return value ? *value : std::numeric_limits<float>::quiet_NaN();
}

double Variant::asDouble() const
{
    const auto* value = std::get_if<double>(&FPayload);
    return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

const std::string& Variant::asString() const
{
    const auto* value = std::get_if<std::string>(&FPayload);
    return value ? *value : emptyText;
}

int32_t Variant::listCount() const
{
    const auto* list = stringList();
    // An empty list answers 0, which keeps it distinct from -1 for another type.
    return list ? int32_t(list->items.size()) : -1;
}

const std::string& Variant::listItem(int32_t index) const
{
    const auto* list = stringList();
    if (!list || index < 0 || size_t(index) >= list->items.size())
        return emptyText;
    return list->items[size_t(index)];
}

int32_t Variant::selectedIndex() const
{
    const auto* list = stringList();
    return list ? list->selected : -1;
}

int32_t Variant::indexOf(std::string_view text) const
{
    const auto* list = stringList();
    if (!list)
        return -1;
    for (size_t i = 0; i < list->items.size(); ++i) {
        if (list->items[i] == text)
            return int32_t(i);
    }
    return -1;
}

const uint8_t* Variant::blobData() const
{
    const auto* blob = std::get_if<Blob>(&FPayload);
    // data() of an empty vector may be non-null, so emptiness is tested explicitly.
    return blob && !blob->empty() ? blob->data() : nullptr;
}

uint32_t Variant::blobSize() const
{
    const auto* blob = std::get_if<Blob>(&FPayload);
    return blob ? uint32_t(blob->size()) : 0;
}

bool Variant::setBool(bool value)
{
    auto* target = std::get_if<bool>(&FPayload);
    if (!target)
        return false;
    *target = value;
    return true;
}

bool Variant::setInt(int32_t value)
{
    auto* target = std::get_if<int32_t>(&FPayload);
    if (!target)
        return false;
    *target = value;
    return true;
}

bool Variant::setInt64(int64_t value)
{
    auto* target = std::get_if<int64_t>(&FPayload);
    if (!target)
        return false;
    *target = value;
    return true;
}

bool Variant::setFloat(float value)
{
    auto* target = std::get_if<float>(&FPayload);
    if (!target)
        return false;
    *target = value;
    return true;
}

bool Variant::setDouble(double value)
{
    auto* target = std::get_if<double>(&FPayload);
    if (!target)
        return false;
    *target = value;
    return true;
}

bool Variant::setString(std::string_view text)
{
    auto* target = std::get_if<std::string>(&FPayload);
    if (!target)
        return false;
    target->assign(text);
    return true;
}

bool Variant::set(int32_t value)
{
    // Other types fall through to setSelectedIndex, which refuses whatever is not a list. An int64
    // is therefore not set by this overload.
    if (type() == vtInt32)
        return setInt(value);
    return setSelectedIndex(value);
}

bool Variant::set(std::string_view text)
{
    if (type() == vtString)
        return setString(text);
    return selectItem(text);
}

bool Variant::setSelectedIndex(int32_t index)
{
    auto* list = std::get_if<StringList>(&FPayload);
    // The index -1 is refused as well, so this setter cannot clear a selection.
    if (!list || index < 0 || size_t(index) >= list->items.size())
        return false;
    list->selected = index;
    return true;
}

bool Variant::selectItem(std::string_view text, int32_t* foundIndex)
{
    const int32_t index = indexOf(text);
    if (index < 0)
        return false;
    // indexOf answers 0 or more only for a string list, so std::get cannot throw here. On a miss,
    // both the selection and foundIndex stay as they were.
    std::get<StringList>(FPayload).selected = index;
    if (foundIndex)
        *foundIndex = index;
    return true;
}

bool Variant::setBlob(const void* data, uint32_t length)
{
    auto* blob = std::get_if<Blob>(&FPayload);
    if (!blob)
        return false;
    if (!data || length == 0) {
        // The swap frees the old bytes, where clear would keep their capacity.
        Blob().swap(*blob);
        return true;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    blob->assign(bytes, bytes + length);
    return true;
}

bool Variant::assign(const Variant& other)
{
    if (type() != other.type())
        return false;
    if (auto* list = std::get_if<StringList>(&FPayload)) {
        const auto& source = std::get<StringList>(other.FPayload);
        // The order counts: "a", "b" against "b", "a" is refused and the selection stays.
        if (list->items != source.items)
            return false;
        // Equal items make the source's index valid here too; -1 is also taken over, which clears
        // the selection.
        list->selected = source.selected;
        return true;
    }
    FPayload = other.FPayload;
    return true;
}

} // namespace OEM
