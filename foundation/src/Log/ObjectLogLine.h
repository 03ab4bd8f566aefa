// Log::ObjectLogLine: the record a log site builds on the stack. It names the object it speaks
// for, takes the message by insertion, and hands itself to the root dispatcher when it ends.
// Log sites use the macros of LogMacros.h, which build nothing below the minimum level.
#pragma once

#include "foundation/src/Log/Loggable.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Log/TextEscaper.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iomanip>
#include <ios>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Log {

/// The name of a named value: inserted before the value, it writes name "=", and the
/// insertion after the value starts with one blank ("Size=512 bytes").
struct FieldName {
    std::string_view name;
};

/// Shorthand for ObjectLogLine::fieldName.
inline FieldName fieldName(std::string_view name) { return FieldName { name }; }

namespace Internal {
    template <class T>
    inline constexpr bool isManipulator = std::is_same_v<T, decltype(std::setw(0))> || std::is_same_v<T, decltype(std::setfill('0'))> || std::is_same_v<T, decltype(std::setprecision(0))> || std::is_same_v<T, decltype(std::setbase(10))> || std::is_same_v<T, decltype(std::setiosflags(std::ios_base::hex))> || std::is_same_v<T, decltype(std::resetiosflags(std::ios_base::hex))>;

    template <class T> struct CharArray : std::false_type {
    };
    template <std::size_t N> struct CharArray<char[N]> : std::true_type {
    };
} // namespace Internal

class ObjectLogLine : public Loggable {
public:
    ObjectLogLine(const char* function, const char* file, int32_t line, int32_t level);
    /// Dispatches the line to the root dispatcher when its level passes the global minimum and
    /// the root's minimum.
    ~ObjectLogLine() override;
    ObjectLogLine(const ObjectLogLine&) = delete;
    ObjectLogLine& operator=(const ObjectLogLine&) = delete;

    static FieldName fieldName(std::string_view name) { return FieldName { name }; }

    /// Object part: "this=" and the object's single-line dump under its static type's name.
    template <class T> ObjectLogLine& setObject(const T& object);
    /// As above for `this`; a null pointer gives "this=null".
    template <class T> ObjectLogLine& setObject(T* object);
    /// Object part "this=[Global:]", for lines outside any object.
    ObjectLogLine& setGlobalObject();

    /// The two parts as built. What went in unescaped (characters, numbers, result names,
    /// UTF-16 strings, dumps) has its control bytes and invalid UTF-8 escaped here, so that no
    /// writer can break or forge a line.
    std::string objectText() const override { return controlsEscaped(FObjectStream.view()); }
    std::string messageText() const override { return controlsEscaped(FMessageStream.view()); }

    /// Stream manipulators (hex, dec, setw, setfill ...) apply to the message; no blank.
    ObjectLogLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&));
    ObjectLogLine& operator<<(std::ostream& (*manipulator)(std::ostream&));

    /// Texts, characters, booleans, numbers, exceptions, result codes and other streamable
    /// values, UTF-16 texts, dumpable objects and named values, by the insertion rules.
    template <class T> ObjectLogLine& operator<<(const T& value);

private:
    void blankRule();
    void insertText(std::string_view text);
    void insertCharacter(char value);
    void valueDone();
    void dispatchIfPassing() noexcept;
    static std::string controlsEscaped(std::string_view text);

    bool FPendingBlank = false;
    bool FNamedValue = false; // a field name was written; its value comes next
    std::ostringstream FObjectStream;
    std::ostringstream FMessageStream;
    TextEscaper FEscaper { TextEscaper::emPlain };
};

template <class T> ObjectLogLine& ObjectLogLine::setObject(const T& object)
{
    FObjectStream << "this=";
    {
        ObjectDumper dumper(FObjectStream);
        dumper.dumpObject(object);
    }
    FPendingBlank = false;
    return *this;
}

template <class T> ObjectLogLine& ObjectLogLine::setObject(T* object)
{
    if (!object) {
        FObjectStream << "this=null";
        FPendingBlank = false;
        return *this;
    }
    return setObject(*object);
}

template <class T> ObjectLogLine& ObjectLogLine::operator<<(const T& value)
{
    if constexpr (std::is_same_v<T, FieldName>) {
        blankRule();
        FMessageStream << value.name << '=';
        FNamedValue = true;
        return *this;
    } else if constexpr (Internal::isManipulator<T>) {
        FMessageStream << value;
        return *this;
    } else if constexpr (std::is_same_v<T, bool>) {
        insertText(value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, char>) {
        insertCharacter(value);
    } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>) {
        // One-byte numbers are numbers here, never characters.
        blankRule();
        FMessageStream << static_cast<int>(value);
    } else if constexpr (std::is_integral_v<T>) {
        blankRule();
        FMessageStream << value;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        insertText(value ? std::string_view(value) : std::string_view("<null>"));
    } else if constexpr (Internal::CharArray<T>::value) {
        insertText(std::string_view(value, ::strnlen(value, sizeof value)));
    } else if constexpr (std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*>) {
        if (value)
            insertText(Utils::toUTF8(value));
        else
            insertText("<null>");
    } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char16_t>) {
        const std::u16string_view text(value, std::extent_v<T>);
        insertText(Utils::toUTF8(text.substr(0, text.find(u'\0'))));
    } else if constexpr (Internal::isUTF16Text<T>) {
        blankRule();
        FMessageStream << Utils::toUTF8(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        insertText(std::string_view(value));
    } else if constexpr (Dumpable<T>) {
        blankRule();
        ObjectDumper dumper(FMessageStream);
        dumper.dumpObject(value);
    } else if constexpr (std::is_pointer_v<T> && Dumpable<std::remove_cv_t<std::remove_pointer_t<T>>>) {
        blankRule();
        ObjectDumper dumper(FMessageStream);
        dumper.write(value);
    } else if constexpr (std::is_base_of_v<std::exception, T>) {
        blankRule();
        FMessageStream << FEscaper.escape(value.what());
    } else if constexpr (Internal::Streamable<T> && !(std::is_enum_v<T> && sizeof(T) == 1)) {
        // Result codes write their names; other enumerations without a stream output of their
        // own come out as numbers.
        blankRule();
        FMessageStream << value;
    } else if constexpr (std::is_enum_v<T>) {
        blankRule();
        if constexpr (std::is_signed_v<std::underlying_type_t<T>>)
            FMessageStream << static_cast<int64_t>(value);
        else
            FMessageStream << static_cast<uint64_t>(value);
    } else {
        static_assert(Internal::unsupported<T>, "no log insertion for this type");
    }
    valueDone();
    return *this;
}

} // namespace Log
