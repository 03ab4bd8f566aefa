// ContentRecognition::ContentTypeDefinition.
#include "contentrecognition/src/ContentTypeDefinition.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/TextFormat.h"

#include <cstring>
#include <string_view>

using namespace ContentRecognition;

// Counts the used slots of the definition's fixed-size tables and dumps its main fields to the
// log. Each count stops at the first empty slot, so an entry placed after a gap is ignored.
uint32_t ContentTypeDefinition::headerPatternCount() const
{
    uint32_t count = 0;
    // The bound is tested first, so a table with all slots in use needs no terminating entry and
    // is not read past its end.
    while (count < HeaderPatternSlots && HeaderPatterns[count].Length != 0)
        ++count;
    return count;
}

uint32_t ContentTypeDefinition::fileTypeCount() const
{
    uint32_t count = 0;
    while (count < FileTypeSlots && FileTypes[count] != FileInf::ftUnknown)
        ++count;
    return count;
}

uint32_t ContentTypeDefinition::searchPatternCount() const
{
    uint32_t count = 0;
    while (count < SearchPatternSlots && SearchPatterns[count].Length != 0)
        ++count;
    return count;
}

void ContentTypeDefinition::dumpMembers(Log::ObjectDumper& dumper) const
{
    // The length is capped at NameSize because a name that fills the array has no terminating
    // zero.
    dumper.member("Name", std::string_view(Name, ::strnlen(Name, NameSize)));
    // The priority is shown as its byte; bytes that are not printable (most priorities are
    // above 127) are escaped so that the log stays valid text.
    dumper.member("Priority", Utils::escapeNonPrintable(&Priority, 1));
    dumper.member("ValidationMethod", static_cast<uint32_t>(ValidationMethod));
    dumper.member("SizeCalculationMethod", static_cast<uint32_t>(SizeCalculationMethod));
    dumper.member("ScanFlags", ScanFlags);
    dumper.member("MinAllowedSize", MinAllowedSize);
    dumper.member("MaxAllowedSize", MaxAllowedSize);
}
