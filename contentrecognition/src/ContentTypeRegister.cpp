// ContentRecognition::ContentTypeRegister.
#include "contentrecognition/src/ContentTypeRegister.h"

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentType.h"
#include "foundation/src/Log/LogMacros.h"

#include <cstring>
#include <map>

using namespace ContentRecognition;

// Holds the content types in registration order, creates their recognizers through the stored
// factories and builds a text listing of the file types they name. The order matters because an
// entry's position is the index that createRecognizer and mayStartAt take. The shared instance is
// filled from the built-in entries and writes its listing before the first caller receives it.
ContentTypeRegister& ContentTypeRegister::instance()
{
    // Initialised once, whichever thread asks first; destroyed at program exit.
    static ContentTypeRegister* const theRegister = [] {
        // listAll runs while theRegister is still being initialised, so neither it nor anything it
        // calls may call instance(), which would re-enter that initialisation.
        static ContentTypeRegister created(builtInContentTypeEntries());
        created.listAll();
        return &created;
    }();
    return *theRegister;
}

ContentTypeRegister::ContentTypeRegister(std::span<const ContentTypeRegisterEntry> entries)
{
    registerAll(entries);
}

void ContentTypeRegister::registerAll(std::span<const ContentTypeRegisterEntry> entries)
{
    for (const ContentTypeRegisterEntry& entry : entries)
        FEntries.push_back(Entry { entry.definition, entry.factory, entry.className, entry.mayStartAt });
}

std::shared_ptr<ContentRecognizer> ContentTypeRegister::createRecognizer(
    const ContentType& contentType, uint32_t index, Utils::DataView* view) const
{
    // index and contentType are not checked against each other: the index picks the class and
    // contentType supplies the properties, so the caller must pass a matching pair. The factory's
    // result is used without a null test.
    std::shared_ptr<ContentRecognizer> recognizer = FEntries.at(index).Factory(view);
    if (!contentType.properties().empty())
        recognizer->setProperties(contentType.properties());
    return recognizer;
}

std::vector<std::string> ContentTypeRegister::listLines() const
{
    // The first content type that names a file type keeps its line.
    std::map<std::string, std::string> lines;
    const FileInf::FileTypeMap& fileTypes = FileInf::fileTypeMap();
    for (const Entry& entry : FEntries) {
        const ContentTypeDefinition& definition = *entry.Definition;
        const uint32_t count = definition.fileTypeCount();
        for (uint32_t i = 0; i < count; ++i) {
            const FileInf::FileTypeDefinition& row = fileTypes.at(definition.FileTypes[i]);
            std::string line = row.FName;
            line += ';';
            line += row.FExtension;
            line += ';';
            line += FileInf::categoryName(row.FCategory);
            line += ';';
            line += row.FDescription;
            line += ';';
            line += entry.ClassName;
            line += ';';
            // The name may fill its array without a terminating zero, so the append is bounded by
            // NameSize.
            line.append(definition.Name, ::strnlen(definition.Name, ContentTypeDefinition::NameSize));
            line += ';';
            line += std::to_string(definition.MinAllowedSize);
            line += ';';
            line += std::to_string(definition.MaxAllowedSize);
            // emplace leaves an existing key alone: if two entries both name ZIP, the line keeps
            // the class name and size limits of the one registered first.
            lines.emplace(row.FName, std::move(line));
        }
    }
    std::vector<std::string> result;
    result.reserve(lines.size() + 1);
    result.emplace_back(
        "File Type ID;Extension;Category;Name;Content Handler ID;Content Handler Name;MinSize;MaxSize");
    // The map iterates in key order, which sorts the listing by short name; its lines can be moved
    // out because the map is dropped afterwards.
    for (auto& [name, line] : lines)
        result.push_back(std::move(line));
    return result;
}

void ContentTypeRegister::listAll() const
{
    const std::vector<std::string> lines = listLines();
    if (!Log::isLevelEnabled(Log::lvDebug))
        return;
    for (const std::string& line : lines)
        LOG_DEBUG(this) << line;
}
