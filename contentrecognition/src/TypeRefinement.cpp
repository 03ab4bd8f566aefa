/*
 * Decides from the built-in content type table whether an identified file type is a finer name for
 * the scanned one. Both public functions walk the same table through one helper and differ only in
 * the test they pass: one looks for a given type, the other accepts the first further type there
 * is.
 */
#include "contentrecognition/src/TypeRefinement.h"

#include "contentrecognition/src/ContentTypeDefinition.h"
#include "contentrecognition/src/ContentTypeRegisterEntries.h"

using namespace ContentRecognition;

namespace {

// Calls found for each further type of the content types whose primary type is scanned, until
// it answers true.
template <typename F>
bool anyFurtherType(FileInf::EFileType scanned, F found)
{
    for (const ContentTypeRegisterEntry& entry : builtInContentTypeEntries()) {
        const auto& types = entry.definition->FileTypes;
        if (types[0] != scanned)
            continue;
        // Slot 0 is the primary type; a zero slot ends the list early.
        for (uint32_t i = 1; i < ContentTypeDefinition::FileTypeSlots && types[i] != 0; ++i)
            if (found(types[i]))
                return true;
    }
    return false;
}

} // namespace

bool ContentRecognition::refinesScannedType(FileInf::EFileType scanned, FileInf::EFileType identified)
{
    // An unknown identification must not replace a type the scan already found.
    if (identified == scanned || identified == FileInf::ftUnknown)
        return false;
    return anyFurtherType(scanned, [identified](FileInf::EFileType type) { return type == identified; });
}

bool ContentRecognition::mayRefineScannedType(FileInf::EFileType scanned)
{
    return anyFurtherType(scanned, [](FileInf::EFileType) { return true; });
}
