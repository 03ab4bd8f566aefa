// ContentRecognition::ContentTypeRegister: the one process-wide list of the content types the
// program can recognize, in a fixed order (an entry's index is the type's number in every
// content analyzer), with the factory of each type's recognizer class.
#pragma once

#include "contentrecognition/src/ContentTypeRegisterEntries.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

class ContentType;

class ContentTypeRegister {
public:
    struct Entry {
        const ContentTypeDefinition* Definition = nullptr;
        RecognizerFactory Factory = nullptr;
        std::string ClassName; // "ContentRecognizer" and the class suffix
        HeaderTest MayStartAt = nullptr;
    };

    /// The register; the first call fills it with the built-in types and logs the listing.
    /// Thread-safe.
    static ContentTypeRegister& instance();

    /// A register of other entries, in their order (tests build analyzers over it); the
    /// process-wide one holds the built-in entries.
    explicit ContentTypeRegister(std::span<const ContentTypeRegisterEntry> entries);
    ContentTypeRegister(const ContentTypeRegister&) = delete;
    ContentTypeRegister& operator=(const ContentTypeRegister&) = delete;

    uint32_t size() const { return uint32_t(FEntries.size()); }
    const Entry& entry(uint32_t index) const { return FEntries.at(index); }
    const std::vector<Entry>& entries() const { return FEntries; }

    /// A new recognizer of the type at index over the view (not owned), with a copy of the
    /// content type's properties. std::out_of_range for an index outside the register.
    std::shared_ptr<ContentRecognizer> createRecognizer(
        const ContentType& contentType, uint32_t index, Utils::DataView* view) const;

    /// The entry's header test; true without one. std::out_of_range for an index outside
    /// the register.
    bool mayStartAt(uint32_t index, const uint8_t* bytes, size_t length) const
    {
        const HeaderTest test = FEntries.at(index).MayStartAt;
        return !test || test(bytes, length);
    }

    /// The listing of file types and content types: a head line, then one line per file type
    /// in byte order of the short names ("ZIP;zip;Archive;ZIP Archive;ContentRecognizerZIP;
    /// ZIP Archive;512;2147483648").
    std::vector<std::string> listLines() const;
    /// Writes listLines as debug lines.
    void listAll() const;

    void dumpMembers(Log::ObjectDumper&) const { }

private:
    /// Appends the entries in their order.
    void registerAll(std::span<const ContentTypeRegisterEntry> entries);

    std::vector<Entry> FEntries;
};

} // namespace ContentRecognition
