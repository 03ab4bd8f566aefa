// The content-type register (the listing against the file-type table, recognizer creation) and
// the content types of an analyzer (file types, enable flag, properties).
#include "contentrecognition/src/ContentTypeRegister.h"

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ContentTypeImpl.h"
#include "foundation/src/Log/Level.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

using namespace ContentRecognition;

namespace {

// A definition with property defaults (no built-in row has any), for the property map.
ContentTypeDefinition definitionWithProperties()
{
    // Starts from a row without defaults, so slots 1, 3 and 4 stay empty between the filled ones.
    // A reader of the slots has to step over such gaps instead of stopping at the first.
    ContentTypeDefinition definition = DefinitionZOO;
    definition.PropertyDefaults[0] = { "Mode", "fast" };
    definition.PropertyDefaults[2] = { "Limit", "12345" };
    definition.PropertyDefaults[5] = { "Mode", "exact" }; // a later slot of the same name wins
    return definition;
}

} // namespace

TEST(ContentTypeRegisterTest, InstanceHoldsTheBuiltInTypesInOrder)
{
    ContentTypeRegister& first = ContentTypeRegister::instance();
    EXPECT_EQ(&first, &ContentTypeRegister::instance());
    ASSERT_EQ(first.size(), 183u);
    EXPECT_EQ(first.entry(0).Definition, &DefinitionAdobeDirectorCompressedResource);
    EXPECT_EQ(first.entry(0).ClassName, "ContentRecognizerAdobeDirectorCompressedResource");
    EXPECT_EQ(first.entry(157).ClassName, "ContentRecognizerScratch1");
    EXPECT_EQ(first.entry(182).Definition, &DefinitionZOO);
    std::set<const ContentTypeDefinition*> definitions;
    // insert reports false for a pointer already in the set, so two entries that share one
    // definition are caught and named.
    for (const ContentTypeRegister::Entry& entry : first.entries())
        EXPECT_TRUE(definitions.insert(entry.Definition).second) << entry.ClassName;
}

TEST(ContentTypeRegisterTest, EveryFactoryHandsItsOwnDefinitionToTheRecognizer)
{
    const ContentTypeRegister& types = ContentTypeRegister::instance();
    // One content type, built on the ZOO definition, serves every index. A recognizer that took
    // its definition from the content type instead of the register entry would fail for each index
    // but the last.
    ContentTypeImpl contentType(&DefinitionZOO, nullptr);
    for (uint32_t i = 0; i < types.size(); ++i) {
        const std::shared_ptr<ContentRecognizer> recognizer = types.createRecognizer(contentType, i, nullptr);
        ASSERT_NE(recognizer, nullptr) << i;
        EXPECT_EQ(recognizer->definition(), types.entry(i).Definition) << types.entry(i).ClassName;
        EXPECT_TRUE(recognizer->properties().empty());
    }
    // The entry count is the first index past the end. It must throw rather than read beyond the
    // entries.
    EXPECT_THROW((void)types.createRecognizer(contentType, types.size(), nullptr), std::out_of_range);
}

TEST(ContentTypeRegisterTest, CreatedRecognizerCopiesTheContentTypesProperties)
{
    // This has to be a named local that outlives the content type, which keeps the pointer it is
    // given.
    const ContentTypeDefinition definition = definitionWithProperties();
    ContentTypeImpl contentType(&definition, nullptr);
    // Entry 182 is ZOO, whose own definition has no defaults. The properties found in the
    // recognizer can therefore only have come from the content type.
    const auto recognizer = ContentTypeRegister::instance().createRecognizer(contentType, 182, nullptr);
    EXPECT_EQ(
        recognizer->properties(), (ContentType::PropertyMap { { "Limit", "12345" }, { "Mode", "exact" } }));
}

TEST(ContentTypeRegisterTest, ListingHasOneLinePerFileTypeInNameOrder)
{
    const std::vector<std::string> lines = ContentTypeRegister::instance().listLines();
    // One heading line and 267 file types, the same total that the definitions' file type lists
    // add up to.
    ASSERT_EQ(lines.size(), 268u);
    EXPECT_EQ(lines[0],
        "File Type ID;Extension;Category;Name;Content Handler ID;Content Handler Name;MinSize;MaxSize");
    EXPECT_EQ(lines[1].substr(0, 4), "123;");
    EXPECT_EQ(lines.back().substr(0, 4), "ZOO;");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "ZIP;zip;Archive;ZIP Archive;ContentRecognizerZIP;ZIP Archive;512;2147483648"),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "ExifJPEG;jpg;Image;Exif JPEG;ContentRecognizerExifJPEG;Exif JPEG;512;134217728"),
        lines.end());
    // ODT and ZIP share a content type, so their lines differ in the file type columns but repeat
    // the same handler and size limits.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "ODT;odt;Document;OpenDocument Text;ContentRecognizerZIP;ZIP Archive;512;2147483648"),
        lines.end());
    // Every file type but ftUnknown, each once.
    std::set<std::string> names;
    std::string previous;
    // Starts after the heading line. The strict comparison rejects a repeated name as well as a
    // wrong order, and the empty starting value is less than any real name.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string name = lines[i].substr(0, lines[i].find(';'));
        EXPECT_LT(previous, name);
        previous = name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 267u);
    for (uint32_t code = 1; code < FileInf::FileTypeCount; ++code)
        EXPECT_TRUE(names.contains(FileInf::fileTypeName(FileInf::EFileType(code)))) << code;
}

TEST(ContentTypeRegisterTest, ListAllWritesDebugLinesOnlyWhenDebugPasses)
{
    const ContentTypeRegister& types = ContentTypeRegister::instance(); // its first call lists too
    // Capturing begins after the instance is fetched; otherwise the listing made by a first call
    // would be counted along with the one under test.
    LogTest::LogCapture capture;
    types.listAll();
    // Reading the lines also takes them out of the capture. The check for an empty capture at the
    // end of the test relies on that.
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 268u);
    EXPECT_EQ(lines[0],
        "00:00:00.000 (debug) (T:0) ContentTypeRegister.cpp:L "
        "[ContentRecognition::ContentTypeRegister::listAll] "
        "this=[ContentTypeRegister:]: File Type ID;Extension;Category;Name;Content Handler ID;Content "
        "Handler "
        "Name;MinSize;MaxSize");

    // The level is shared by the whole process, so the old value is kept and put back before the
    // check, or later tests would lose their debug lines.
    const int32_t previous = Log::minimumLevel.exchange(Log::lvInfo);
    types.listAll();
    Log::minimumLevel = previous;
    EXPECT_TRUE(capture.lines().empty());
}

TEST(ContentTypeImplTest, FileTypesAndLimitsComeFromTheDefinition)
{
    ContentTypeImpl contentType(&DefinitionTaggedImageFileFormat, nullptr);
    EXPECT_EQ(contentType.definition(), &DefinitionTaggedImageFileFormat);
    ASSERT_EQ(contentType.fileTypeCount(), 19u);
    EXPECT_EQ(contentType.fileType(0), FileInf::ftTIFF);
    EXPECT_EQ(contentType.fileType(18), FileInf::ftHDR);
    // An index just past the last file type gives ftUnknown instead of reading beyond the list.
    EXPECT_EQ(contentType.fileType(19), FileInf::ftUnknown);
    EXPECT_EQ(contentType.minAllowedSize(), 512u);
    EXPECT_EQ(contentType.maxAllowedSize(), 536870912u);
    EXPECT_EQ(contentType.priority(), 150u);
    EXPECT_TRUE(contentType.isEnabled());
}

TEST(ContentTypeImplTest, PropertiesAreSeededAndNeverAdded)
{
    ContentTypeImpl builtIn(&DefinitionZIP, nullptr);
    // The filler shows whether a failed lookup writes to the buffer: it must still be intact after
    // the call for a missing name.
    char buffer[8] = "xxxxxxx";
    EXPECT_FALSE(builtIn.hasProperty("Mode"));
    EXPECT_FALSE(builtIn.getProperty("Mode", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_FALSE(builtIn.setProperty("Mode", "fast"));
    EXPECT_FALSE(builtIn.hasProperty("Mode"));

    const ContentTypeDefinition definition = definitionWithProperties();
    ContentTypeImpl contentType(&definition, nullptr);
    EXPECT_TRUE(contentType.hasProperty("Mode"));
    ASSERT_TRUE(contentType.getProperty("Mode", buffer, sizeof buffer));
    // All eight bytes are compared, not just the text. Positions 5 and 6 held filler before, so
    // this proves that the rest of the buffer is filled with zeros. The literal needs its explicit
    // length to keep its own zeros.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("exact\0\0\0", 8));
    // A value of bufferLength characters or more is cut and terminated.
    ASSERT_TRUE(contentType.getProperty("Limit", buffer, 5));
    EXPECT_STREQ(buffer, "1234");
    // A length of 1 has room for the terminator alone, so the call succeeds with an empty string.
    ASSERT_TRUE(contentType.getProperty("Limit", buffer, 1));
    EXPECT_STREQ(buffer, "");
    // A seeded name can be given a new value; the "Other" check below shows that a name without a
    // default is refused and not added.
    EXPECT_TRUE(contentType.setProperty("Limit", "7"));
    ASSERT_TRUE(contentType.getProperty("Limit", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "7");
    EXPECT_FALSE(contentType.setProperty("Other", "1"));
    EXPECT_FALSE(contentType.hasProperty("Other"));
}
