// Log::ObjectDumper: the single-line and multi-line writers.
#include "foundation/src/Log/ObjectDumper.h"

#include "foundation/src/Utils/UTFConversion.h"

#include <cinttypes>
#include <cstdio>

using namespace Log;

namespace {

// "FBegin" is written Begin; "Fx" and "Size" stay as they are.
std::string_view memberName(std::string_view name)
{
    if (name.size() >= 2 && name[0] == 'F' && name[1] >= 'A' && name[1] <= 'Z')
        name.remove_prefix(1);
    return name;
}

std::string addressText(const void* address)
{
    // Sixteen digits and the terminator take 17 of the 24 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(address));
    return text;
}

} // namespace

ObjectDumper::ObjectDumper(std::ostream& out)
    : FMode(dmSingleLine)
    , FOut(&out)
{
    FOut->setf(std::ios_base::showbase);
    FNumbers.setf(std::ios_base::showbase);
}

// FFormat is declared after FOut, so only its address is taken in the initializer list; the flags
// are set in the body, once it is constructed. It supplies the number format, while the text
// gathers in FPending.
ObjectDumper::ObjectDumper(std::vector<Line>& lines)
    : FMode(dmMultiLine)
    , FOut(&FFormat)
    , FLines(&lines)
{
    FOut->setf(std::ios_base::showbase);
    FNumbers.setf(std::ios_base::showbase);
}

ObjectDumper::~ObjectDumper() { finish(); }

void ObjectDumper::setHexadecimal()
{
    // The basefield mask clears dec as hex goes in; with both bits set a stream would print
    // decimal.
    FOut->setf(std::ios_base::hex, std::ios_base::basefield);
    FNumbers.setf(std::ios_base::hex, std::ios_base::basefield);
}

// A negative FPendingIndent means that no line is open, so repeated calls add nothing.
void ObjectDumper::finish()
{
    if (FMode != dmMultiLine || FPendingIndent < 0)
        return;
    FLines->emplace_back(FPendingIndent, std::move(FPending));
    FPending.clear();
    FPendingIndent = -1;
}

void ObjectDumper::append(std::string_view text)
{
    // The first piece fixes the line's indent. An opening brace raises FIndent later in the same
    // line, and that must only move the lines after it.
    if (FPendingIndent < 0)
        FPendingIndent = FIndent;
    FPending += text;
}

void ObjectDumper::field(std::string_view name, bool full)
{
    // Once a full field is open, every field nested in it counts too, so that each endField takes
    // back one step: full Extents gives 1, an inner Begin 2, and their ends 1 and 0. Outside a
    // full field the depth stays 0.
    if (full || FFullDepth != 0)
        ++FFullDepth;
    if (FMode == dmSingleLine) {
        *FOut << ' ' << memberName(name) << '=';
        return;
    }
    finish();
    append(memberName(name));
    append("=");
}

void ObjectDumper::endField()
{
    if (FFullDepth != 0)
        --FFullDepth;
}

// Multi-line form: an address seen before gets no braces, so a cycle ends there.
void ObjectDumper::openBrace(const void* address, bool& membersFollow)
{
    append("@");
    append(addressText(address));
    // The address is recorded before the members are written, so a member pointing back to this
    // object already finds it.
    membersFollow = FDumped.insert(address).second;
    if (membersFollow) {
        append("{");
        ++FIndent;
    }
}

// On false no brace was opened, and the caller must then skip both the members and endObject, or
// the indent would drop one level too far.
bool ObjectDumper::beginObject(std::string_view compilerTypeName, const void* address)
{
    if (FMode == dmSingleLine) {
        *FOut << '[' << Utils::reduceTypeName(compilerTypeName) << ':';
        return true;
    }
    append(Utils::reduceTypeName(compilerTypeName));
    bool membersFollow = false;
    openBrace(address, membersFollow);
    return membersFollow;
}

void ObjectDumper::endObject()
{
    if (FMode == dmSingleLine) {
        *FOut << ']';
        return;
    }
    // The last member's line must go out before the brace, and the indent drops first so that the
    // brace lines up with its opening line: indent 0 for the type and "{", 1 for "Size=2", 0 for
    // "}".
    finish();
    if (FIndent > 0)
        --FIndent;
    FLines->emplace_back(FIndent, "}");
}

bool ObjectDumper::beginList(
    uint64_t count, std::string_view elementTypeName, const void* address, uint64_t& limit)
{
    if (FMode == dmSingleLine) {
        // The count is decimal even in a hexadecimal dump, 12 and not 0xc; restoring the flags
        // gives the elements their base back.
        const std::ios_base::fmtflags flags = FOut->flags();
        *FOut << "[(list:" << std::dec << count << ')';
        FOut->flags(flags);
        // A list of 8 outside a full field prints "(list:8)" and five elements, so the header
        // still tells the true size.
        limit = FFullDepth != 0 ? count : 5;
        return true;
    }
    append("iterable<");
    append(Utils::reduceTypeName(elementTypeName));
    append(">");
    bool membersFollow = false;
    openBrace(address, membersFollow);
    // The multi-line form does not shorten lists.
    limit = count;
    return membersFollow;
}

void ObjectDumper::endList() { endObject(); }

bool ObjectDumper::beginMap(uint64_t count, std::string_view keyTypeName, std::string_view valueTypeName,
    const void* address, uint64_t& limit)
{
    if (FMode == dmSingleLine) {
        // As for lists, only the count is forced to decimal.
        const std::ios_base::fmtflags flags = FOut->flags();
        *FOut << "[(map:" << std::dec << count << ')';
        FOut->flags(flags);
        limit = FFullDepth != 0 ? count : 5;
        return true;
    }
    append("keyvalue<");
    append(Utils::reduceTypeName(keyTypeName));
    append(",");
    append(Utils::reduceTypeName(valueTypeName));
    append(">");
    bool membersFollow = false;
    openBrace(address, membersFollow);
    limit = count;
    return membersFollow;
}

void ObjectDumper::mapArrow()
{
    if (FMode == dmSingleLine)
        *FOut << '=';
    else
        append(" -> ");
}

void ObjectDumper::endMap() { endObject(); }

void ObjectDumper::beginElement()
{
    if (FMode == dmSingleLine) {
        *FOut << ' ';
        return;
    }
    finish();
    // Opens the element's line at the current indent before any text arrives; append then keeps
    // that indent.
    FPendingIndent = FIndent;
}

// write() handles null before calling this. The declared type goes in front and the object's own
// name follows, as in "Base* -> Derived@...{" for a polymorphic class; the single-line form shows
// only the object.
bool ObjectDumper::beginPointer(std::string_view pointeeTypeName)
{
    if (FMode == dmMultiLine) {
        append(Utils::reduceTypeName(pointeeTypeName));
        append("* -> ");
    }
    return true;
}

// Unlike a raw pointer, the pointee may also be a plain value: "smart_ptr<int> -> 5".
bool ObjectDumper::beginSmartPointer(std::string_view pointeeTypeName)
{
    if (FMode == dmMultiLine) {
        append("smart_ptr<");
        append(Utils::reduceTypeName(pointeeTypeName));
        append("> -> ");
    }
    return true;
}

void ObjectDumper::nullPointer()
{
    if (FMode == dmSingleLine)
        *FOut << "null";
    else
        append("null");
}

void ObjectDumper::nullSmartPointer() { nullPointer(); }

// In a single line blanks separate the members, so the text has to be escaped and quoted; in the
// multi-line form it is appended as it stands.
void ObjectDumper::valueText(std::string_view text)
{
    if (FMode == dmSingleLine)
        *FOut << FEscaper.escape(text);
    else
        append(text);
}

// The number is formatted in FNumbers under the output stream's flags and then passed to
// valueText, which serves both forms: 512 gives "512", or "0x200" after setHexadecimal.
void ObjectDumper::writeValue(int32_t value) { writeStreamed(value); }

void ObjectDumper::writeValue(uint32_t value) { writeStreamed(value); }

void ObjectDumper::writeValue(int64_t value) { writeStreamed(value); }

void ObjectDumper::writeValue(uint64_t value) { writeStreamed(value); }

// Written as text, so a hexadecimal dump shows 1 and not 0x1.
void ObjectDumper::writeValue(bool value) { valueText(value ? "1" : "0"); }

void ObjectDumper::writeCharacter(char value) { valueText(std::string_view(&value, 1)); }

void ObjectDumper::writeByteText(const void* bytes, std::size_t size)
{
    const char* text = static_cast<const char*>(bytes);
    // The search is bounded by size, so an array need not be terminated: the bytes a, b, 0, x give
    // "ab", and an array without a zero is taken whole.
    const void* zero = std::memchr(text, 0, size);
    valueText(std::string_view(text, zero ? static_cast<const char*>(zero) - text : size));
}

// The digits come from addressText, so the stream's base does not affect them.
void ObjectDumper::writeAddress(const void* address) { valueText(addressText(address)); }

void ObjectDumper::writeUTF16(std::u16string_view text) { valueText(Utils::toUTF8(text)); }
