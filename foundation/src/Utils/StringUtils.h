// Utils: printf-style formatting, trimming, splitting and tokenizing, "$(name)" expansion,
// line breaks for HTML and compiler type names made readable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utils {

/// The text that printf would write, of any length; empty when the format cannot be
/// rendered (an encoding error).
std::string sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A copy without the leading and trailing characters that occur in set.
std::string trimChars(std::string_view text, std::string_view set);
std::u16string trimChars(std::u16string_view text, std::u16string_view set);

/// trimChars with blank, tab and the zero character.
std::string trim(std::string_view text);

/// Appends to list the pieces of text cut at every character in separators, each trimmed
/// with trimSet; empty pieces are kept ("a,,b" and "a," give three and two pieces). Nothing
/// is appended when the text trimmed with trimSet is empty.
void split(std::string_view text, std::string_view separators, std::string_view trimSet,
    std::vector<std::string>& list);
void split(std::u16string_view text, std::u16string_view separators, std::u16string_view trimSet,
    std::vector<std::u16string>& list);

/// The same pieces as a new list.
std::vector<std::string> split(
    std::string_view text, std::string_view separators, std::string_view trimSet = {});
std::vector<std::u16string> split(
    std::u16string_view text, std::u16string_view separators, std::u16string_view trimSet = {});

/// Appends the tokens of text to list. Tokens end at a separator; a quote character starts
/// a quoted token, which runs to the next quote character (any of them) and keeps
/// separators; an escape character takes the next character literally. With keepEmpty,
/// every separator met between tokens (except at the first character) and the end of a
/// non-empty text met between tokens add an empty token. False when a quoted token is
/// never closed (it is appended all the same) or the text ends in an escape character (the
/// unfinished token is then not appended).
bool tokenize(std::string_view text, std::vector<std::string>& list, std::string_view separators,
    std::string_view quotes, std::string_view escapes, bool keepEmpty);
bool tokenize(std::u16string_view text, std::vector<std::u16string>& list, std::u16string_view separators,
    std::u16string_view quotes, std::u16string_view escapes, bool keepEmpty);

/// Bracket kinds of expandVariables, combined as a bit set.
enum EVariableKind : unsigned {
    vkParentheses = 1, // $(name)
    vkBrackets = 2, // $[name]
    vkBraces = 4, // ${name}
};

/// The value of a name, or nothing when the name is unknown.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

/// A copy in which each reference of an enabled kind is replaced by the lookup's value of
/// its name, or by "<UNDEF:" name ">". References inside a name are expanded first
/// ("$(a$(b))" looks up "a" followed by the value of b); a reference that is never closed
/// runs to the end of the text. Values are inserted as they are, never expanded again.
/// The lookup must be set.
std::string expandVariables(
    std::string_view text, const VariableLookup& lookup, unsigned kinds = vkParentheses);

/// A copy in which every line feed becomes "<BR>" and every carriage return is dropped.
std::string lineBreaksToHTML(std::string_view text);
std::u16string lineBreaksToHTML(std::u16string_view text);

/// A compiler's type name without the keywords class, struct and enum and without
/// qualifiers; the standard narrow and wide strings become "string" and "wstring". "" for
/// a null name.
std::string tidyTypeName(const char* name);

} // namespace Utils
