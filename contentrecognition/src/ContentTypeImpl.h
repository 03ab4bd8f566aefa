// ContentRecognition::ContentTypeImpl: the content type an analyzer keeps for each register
// entry; its enable flag and properties live as long as the analyzer.
#pragma once

#include "contentrecognition/src/ContentType.h"

#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

class ContentAnalyzerImpl;

class ContentTypeImpl : public ContentType {
public:
    /// analyzer: the owner, told when the enable flag changes; not owned, may be null.
    ContentTypeImpl(const ContentTypeDefinition* definition, ContentAnalyzerImpl* analyzer);

    const ContentTypeDefinition* definition() const override { return FDefinition; }
    uint32_t fileTypeCount() const override { return uint32_t(FFileTypes.size()); }
    FileInf::EFileType fileType(uint32_t index) const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return FEnabled; }
    uint64_t maxAllowedSize() const override { return FDefinition->MaxAllowedSize; }
    uint64_t minAllowedSize() const override { return FDefinition->MinAllowedSize; }
    uint32_t priority() const override { return FDefinition->Priority; }
    bool hasProperty(const char* name) const override;
    bool getProperty(const char* name, char* buffer, uint32_t bufferLength) const override;
    bool setProperty(const char* name, const char* value) override;
    const PropertyMap& properties() const override { return FProperties; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    const ContentTypeDefinition* FDefinition;
    ContentAnalyzerImpl* FAnalyzer; // not owned
    bool FEnabled = true;
    std::vector<FileInf::EFileType> FFileTypes;
    PropertyMap FProperties;
};

} // namespace ContentRecognition
