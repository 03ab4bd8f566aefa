// ContentRecognition::ContentTypeImpl.
#include "contentrecognition/src/ContentTypeImpl.h"

#include "contentrecognition/src/ContentAnalyzerImpl.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace ContentRecognition;

// Wraps a constant definition with the state that can change per analyzer: the enable flag and the
// property values. The constructor copies the file types and property defaults, so later property
// changes leave the definition untouched.
ContentTypeImpl::ContentTypeImpl(const ContentTypeDefinition* definition, ContentAnalyzerImpl* analyzer)
    : FDefinition(definition)
    , FAnalyzer(analyzer)
{
    FFileTypes.assign(definition->FileTypes, definition->FileTypes + definition->fileTypeCount());
    // An empty slot is skipped and does not end the list, unlike in the definition's other tables.
    // If a name occurs twice, the later value wins.
    for (const PropertyDefault& property : definition->PropertyDefaults) {
        if (property.Name)
            FProperties[property.Name] = property.Value ? property.Value : "";
    }
}

FileInf::EFileType ContentTypeImpl::fileType(uint32_t index) const
{
    return index < FFileTypes.size() ? FFileTypes[index] : FileInf::ftUnknown;
}

void ContentTypeImpl::setEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    // The flag is stored before the analyzer is told that its header index is out of date.
    FEnabled = enabled;
    if (FAnalyzer)
        FAnalyzer->markHeaderIndexDirty();
}

bool ContentTypeImpl::hasProperty(const char* name) const { return FProperties.contains(name); }

bool ContentTypeImpl::getProperty(const char* name, char* buffer, uint32_t bufferLength) const
{
    const auto found = FProperties.find(name);
    if (found == FProperties.end() || bufferLength == 0)
        return false;
    const std::string& value = found->second;
    // The copy may fill the whole buffer, and the last byte is then overwritten: "abcdef" with
    // bufferLength 4 copies "abcd" and leaves "abc".
    const size_t copied = std::min<size_t>(value.size(), bufferLength);
    std::memcpy(buffer, value.data(), copied);
    std::memset(buffer + copied, 0, bufferLength - copied);
    buffer[bufferLength - 1] = '\0';
    return true;
}

bool ContentTypeImpl::setProperty(const char* name, const char* value)
{
    const auto found = FProperties.find(name);
    if (found == FProperties.end())
        return false;
    // value must not be null, since it is assigned to a std::string.
    found->second = value;
    return true;
}

void ContentTypeImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FDefinition", FDefinition);
    dumper.member("FEnabled", FEnabled);
    dumper.member("FFileTypes", FFileTypes);
    dumper.member("FProperties", FProperties);
}
