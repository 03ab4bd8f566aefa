// ContentRecognition::ContentType: one content type of one content analyzer as the rest of the
// system sees it: its definition, file types and limits, whether it takes part in scans, and
// its named text properties. ContentTypeImpl implements it.
#pragma once

#include "contentrecognition/src/ContentTypeDefinition.h"
#include "fileinf/src/FileTypes.h"

#include <cstdint>
#include <map>
#include <string>

namespace ContentRecognition {

class ContentType {
public:
    using PropertyMap = std::map<std::string, std::string>;

    virtual ~ContentType() = default;

    virtual const ContentTypeDefinition* definition() const = 0;
    virtual uint32_t fileTypeCount() const = 0;
    /// ftUnknown when index is not below the count.
    virtual FileInf::EFileType fileType(uint32_t index) const = 0;
    /// A change marks the owning analyzer's header index out of date; the same value again
    /// does nothing.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual uint64_t maxAllowedSize() const = 0;
    virtual uint64_t minAllowedSize() const = 0;
    virtual uint32_t priority() const = 0;
    virtual bool hasProperty(const char* name) const = 0;
    /// False, buffer untouched, for an unknown name; otherwise the value cut to
    /// bufferLength - 1 characters, zero-padded and terminated. bufferLength >= 1.
    virtual bool getProperty(const char* name, char* buffer, uint32_t bufferLength) const = 0;
    /// False for an unknown name: properties are never added, only changed.
    virtual bool setProperty(const char* name, const char* value) = 0;
    /// The whole map, copied into each recognizer of the type.
    virtual const PropertyMap& properties() const = 0;
};

} // namespace ContentRecognition
