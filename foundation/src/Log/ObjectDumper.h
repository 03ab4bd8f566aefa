// Log::ObjectDumper: renders objects for log lines, "[ExtentSet: Size=0x2 Extents=[(list:2) ...]]",
// walking each object through its own dumpMembers; and the indented multi-line form.
#pragma once

#include "foundation/src/Log/TextEscaper.h"
#include "foundation/src/Utils/CPPTypeName.h"
#include "foundation/src/Utils/DemangledName.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Log {

class ObjectDumper;

/// A class that writes its members into a dump: dumpMembers, or debugPrint where a class
/// family calls it so.
template <class T>
concept DumpsMembers = requires(const T& object, ObjectDumper& dumper)
{
    object.dumpMembers(dumper);
};
template <class T>
concept PrintsDebug = requires(const T& object, ObjectDumper& dumper)
{
    object.debugPrint(dumper);
};
template <class T>
concept Dumpable = DumpsMembers<T> || PrintsDebug<T>;
// A dumpMembers that is not const would be skipped silently: such a class is refused.
template <class T>
concept HasNonConstDumpMembers = !Dumpable<T> && requires(T & object, ObjectDumper& dumper)
{
    object.dumpMembers(dumper);
};

/// The compiler's spelling of T's name, demangled once per type.
template <class T> const std::string& compilerTypeName()
{
    static const std::string name = Utils::demangledName(typeid(T));
    return name;
}

namespace Internal {
    template <class T>
    inline constexpr bool isByte
        = std::is_same_v<T,
              char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, char8_t> || std::is_same_v<T, std::byte>;

    template <class T> struct ByteArray : std::false_type {
    };
    template <class T, std::size_t N>
    requires isByte<std::remove_cv_t<T>>
    struct ByteArray<T[N]> : std::true_type {
    };
    template <class T, std::size_t N>
    requires isByte<std::remove_cv_t<T>>
    struct ByteArray<std::array<T, N>> : std::true_type {
    };

    template <class T> struct SmartPointer : std::false_type {
    };
    template <class T> struct SmartPointer<std::shared_ptr<T>> : std::true_type {
        using Pointee = T;
    };
    template <class T, class D> struct SmartPointer<std::unique_ptr<T, D>> : std::true_type {
        using Pointee = T;
    };

    template <class T>
    concept MapLike = std::ranges::sized_range<const T> && requires
    {
        typename T::key_type;
        typename T::mapped_type;
    };

    template <class T>
    concept Streamable = requires(std::ostream& out, const T& value)
    {
        out << value;
    };

    template <class T>
    inline constexpr bool isUTF16Text
        = std::is_same_v<T, std::u16string> || std::is_same_v<T, std::u16string_view>;

    template <class> inline constexpr bool unsupported = false;
} // namespace Internal

class ObjectDumper {
public:
    enum EMode : int32_t { dmSingleLine = 0, dmMultiLine = 1 };
    /// A finished line of the multi-line form: its indent and its text.
    using Line = std::pair<int32_t, std::string>;

    /// Single-line form, writing into a log line's stream. Sets show-base on that stream, so
    /// hexadecimal numbers carry "0x"; the flag stays after the dumper is gone.
    explicit ObjectDumper(std::ostream& out);
    /// Multi-line form: appends finished lines to `lines`. Objects are written once; a second
    /// visit shows only the type and address, which stops cycles.
    explicit ObjectDumper(std::vector<Line>& lines);
    /// Finishes the pending line of the multi-line form.
    ~ObjectDumper();
    ObjectDumper(const ObjectDumper&) = delete;
    ObjectDumper& operator=(const ObjectDumper&) = delete;

    EMode mode() const { return FMode; }
    /// The stream written to; its format flags (base) govern every number written.
    std::ostream& out() { return *FOut; }
    std::ostream& numberStream() { return FNumbers; }
    /// Numbers from here on in hexadecimal with "0x", in this dump and in the rest of the log
    /// line (dumps of byte ranges use it).
    void setHexadecimal();

    /// Starts a member: " ", the name without its member prefix ("FBegin" is written Begin),
    /// "=". Inside a field flagged full, lists and maps show all their elements.
    void field(std::string_view name, bool full = false);
    void endField();

    /// "[", the reduced type name, ":"; answers whether the members follow.
    bool beginObject(std::string_view compilerTypeName, const void* address);
    void endObject();
    /// "[(list:" count ")"; `limit` is how many elements to write (5, or all inside a full field).
    bool beginList(uint64_t count, std::string_view elementTypeName, const void* address, uint64_t& limit);
    void endList();
    /// "[(map:" count ")"; `limit` as for lists.
    bool beginMap(uint64_t count, std::string_view keyTypeName, std::string_view valueTypeName,
        const void* address, uint64_t& limit);
    void mapArrow();
    void endMap();
    /// Before each list element or map entry: a blank (a new line in the multi-line form).
    void beginElement();
    bool beginPointer(std::string_view pointeeTypeName);
    bool beginSmartPointer(std::string_view pointeeTypeName);
    void nullPointer();
    void nullSmartPointer();

    /// A value's text, escaped and quoted when it holds a blank.
    void valueText(std::string_view text);
    /// Numbers by the stream rules of their type in the output stream's base; bool as 1 or 0.
    void writeValue(int32_t value);
    void writeValue(uint32_t value);
    void writeValue(int64_t value);
    void writeValue(uint64_t value);
    void writeValue(bool value);
    /// A one-byte value as the character of its byte.
    void writeCharacter(char value);
    /// The bytes of a character array up to its first zero byte (never past its end).
    void writeByteText(const void* bytes, std::size_t size);
    /// An address as 16 upper-case hexadecimal digits.
    void writeAddress(const void* address);
    /// A UTF-16 text, written in UTF-8.
    void writeUTF16(std::u16string_view text);

    /// Writes an object: its type name and, when it has them, its members.
    template <class T> void dumpObject(const T& object);
    /// The writer for a value of any supported type (numbers, texts, byte arrays, enumerations,
    /// dumpable objects, pointers and smart pointers to them, lists, maps, streamable values).
    template <class T> void write(const T& value);
    /// field, the value's writer, endField.
    template <class T> ObjectDumper& member(std::string_view name, const T& value, bool full = false)
    {
        field(name, full);
        write(value);
        endField();
        return *this;
    }

    /// Finishes the pending line of the multi-line form.
    void finish();

private:
    template <class T> void dumpMembersOf(const T& object);
    template <class T> void dumpActual(const T& object);
    template <class T> void writeStreamed(const T& value);
    template <class R> void writeList(const R& range);
    template <class M> void writeMap(const M& map);

    void append(std::string_view text);
    void openBrace(const void* address, bool& membersFollow);

    EMode FMode;
    uint32_t FFullDepth = 0;
    std::ostream* FOut;
    TextEscaper FEscaper { TextEscaper::emQuoting };
    std::ostringstream FNumbers;

    // Multi-line form only.
    std::ostringstream FFormat; // carries the format flags in place of a log line's stream
    std::vector<Line>* FLines = nullptr;
    int32_t FIndent = 0;
    std::set<const void*> FDumped;
    std::string FPending;
    int32_t FPendingIndent = -1;
};

template <class T> void ObjectDumper::dumpMembersOf(const T& object)
{
    static_assert(!HasNonConstDumpMembers<T>, "dumpMembers must be a const member function");
    if constexpr (DumpsMembers<T>)
        object.dumpMembers(*this);
    else if constexpr (PrintsDebug<T>)
        object.debugPrint(*this);
}

template <class T> void ObjectDumper::dumpObject(const T& object)
{
    if (beginObject(compilerTypeName<T>(), std::addressof(object))) {
        dumpMembersOf(object);
        endObject();
    }
}

// Objects reached through pointers are named after their actual class.
template <class T> void ObjectDumper::dumpActual(const T& object)
{
    if constexpr (std::is_polymorphic_v<T>) {
        if (beginObject(Utils::demangledName(typeid(object)), std::addressof(object))) {
            dumpMembersOf(object);
            endObject();
        }
    } else {
        dumpObject(object);
    }
}

template <class T> void ObjectDumper::writeStreamed(const T& value)
{
    FNumbers.str(std::string());
    FNumbers.clear();
    FNumbers.flags(FOut->flags());
    FNumbers << value;
    valueText(FNumbers.view());
}

template <class R> void ObjectDumper::writeList(const R& range)
{
    using Element = std::remove_cvref_t<std::ranges::range_reference_t<const R>>;
    uint64_t limit = 0;
    if (!beginList(static_cast<uint64_t>(std::ranges::size(range)), compilerTypeName<Element>(),
            std::addressof(range), limit))
        return;
    uint64_t written = 0;
    for (const auto& element : range) {
        if (written++ >= limit)
            break;
        beginElement();
        write(element);
    }
    endList();
}

template <class M> void ObjectDumper::writeMap(const M& map)
{
    uint64_t limit = 0;
    if (!beginMap(static_cast<uint64_t>(std::ranges::size(map)), compilerTypeName<typename M::key_type>(),
            compilerTypeName<typename M::mapped_type>(), std::addressof(map), limit))
        return;
    uint64_t written = 0;
    for (const auto& [key, value] : map) {
        if (written++ >= limit)
            break;
        beginElement();
        write(key);
        mapArrow();
        write(value);
    }
    endMap();
}

template <class T> void ObjectDumper::write(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        writeValue(value);
    } else if constexpr (Internal::isByte<T>) {
        writeCharacter(static_cast<char>(value));
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            if constexpr (sizeof(T) <= 4)
                writeValue(static_cast<int32_t>(value));
            else
                writeValue(static_cast<int64_t>(value));
        } else {
            if constexpr (sizeof(T) <= 4)
                writeValue(static_cast<uint32_t>(value));
            else
                writeValue(static_cast<uint64_t>(value));
        }
    } else if constexpr (std::is_enum_v<T>) {
        // Enumerations are written as numbers, even those with a stream output of their own.
        using Underlying = std::underlying_type_t<T>;
        if constexpr (std::is_signed_v<Underlying>)
            write(static_cast<int64_t>(value));
        else
            write(static_cast<uint64_t>(value));
    } else if constexpr (Dumpable<T>) {
        dumpObject(value);
    } else if constexpr (Internal::ByteArray<T>::value) {
        writeByteText(std::data(value), std::size(value));
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        if (value)
            valueText(value);
        else
            nullPointer();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        valueText(std::string_view(value));
    } else if constexpr (Internal::isUTF16Text<T>) {
        writeUTF16(value);
    } else if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (Dumpable<Pointee>) {
            if (!value)
                nullPointer();
            else if (beginPointer(compilerTypeName<Pointee>()))
                dumpActual(*value);
        } else {
            writeAddress(value);
        }
    } else if constexpr (Internal::SmartPointer<T>::value) {
        using Pointee = std::remove_cv_t<typename Internal::SmartPointer<T>::Pointee>;
        if (!value)
            nullSmartPointer();
        else if (beginSmartPointer(compilerTypeName<Pointee>())) {
            if constexpr (Dumpable<Pointee>)
                dumpActual(*value);
            else
                write(*value);
        }
    } else if constexpr (Internal::MapLike<T>) {
        writeMap(value);
    } else if constexpr (std::ranges::sized_range<const T>) {
        writeList(value);
    } else if constexpr (Internal::Streamable<T>) {
        writeStreamed(value);
    } else {
        static_assert(Internal::unsupported<T>,
            "no dump writer for this type: give it void dumpMembers(Log::ObjectDumper&) const");
    }
}

} // namespace Log
