// The built-in content-type table: every row against the table's data form, the shape of the
// two families, the register order, and the definition's dump.
#include "contentrecognition/src/ContentTypeDefinitions.h"

#include "contentrecognition/src/ContentTypeRegisterEntries.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// Splits at each separator and keeps empty parts, also a last one: "a,b," gives "a", "b" and "".
// Empty text gives no parts at all, so an empty column equals an empty list of patterns or file
// types.
std::vector<std::string> splitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline reports nothing after a final separator. Without this step a row whose last column
    // is empty would come out one column short and fail the check for 12.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// Two upper-case digits per byte, high half first, so 0xD9 becomes "D9". The comparison with the
// table is by text, so digit case matters.
std::string hexText(const uint8_t* bytes, size_t count)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 15];
    }
    return text;
}

// Name is an array of fixed size. The bounded length keeps the read inside it even when a name
// fills the array and leaves no room for a terminator.
std::string nameOf(const ContentTypeDefinition& definition)
{
    return std::string(definition.Name, ::strnlen(definition.Name, ContentTypeDefinition::NameSize));
}

// content_types.tsv: one line per type in register order, written with the table's sources.
std::vector<std::vector<std::string>> tableRows()
{
    // A file that can't be opened gives no rows rather than an error here; the caller's row count
    // check then fails.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/content_types.tsv");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            rows.push_back(splitText(line, '\t'));
    }
    return rows;
}

std::string dumpOf(const ContentTypeDefinition& definition)
{
    std::ostringstream out;
    {
        // The inner block destroys the dumper before the stream is read, so whatever its
        // destructor may still write is part of the returned text.
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(definition);
    }
    return out.str();
}

} // namespace

TEST(ContentTypeDefinitionsTest, EveryRowEqualsTheTableData)
{
    const auto entries = builtInContentTypeEntries();
    const auto rows = tableRows();
    // The counts are asserted before the loop because it uses one index for both lists; fewer
    // entries than rows would be read past their end.
    ASSERT_EQ(rows.size(), 183u);
    ASSERT_EQ(entries.size(), 183u);
    ASSERT_EQ(BuiltInContentTypeCount, 183u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        // Stops the test on a malformed row, since the checks below index columns up to 11
        // directly.
        ASSERT_EQ(row.size(), 12u) << i;
        const ContentTypeDefinition& d = *entries[i].definition;
        SCOPED_TRACE(row[1]);
        // The first column repeats the row's position, so a line that was moved, lost or inserted
        // is noticed even if its other columns are right.
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[1], entries[i].className);
        EXPECT_EQ(row[2], nameOf(d));
        EXPECT_EQ(row[3], std::to_string(d.Priority));
        EXPECT_EQ(row[4], std::to_string(d.ValidationMethod));
        EXPECT_EQ(row[5], std::to_string(d.SizeCalculationMethod));
        EXPECT_EQ(row[6], std::to_string(d.ScanFlags));
        EXPECT_EQ(row[7], std::to_string(d.MinAllowedSize));
        EXPECT_EQ(row[8], std::to_string(d.MaxAllowedSize));
        // The table has no column for this field, so it is held against a constant: no built-in
        // type sets it.
        EXPECT_EQ(d.NameFromRecognizer, 0u);

        std::vector<std::string> fileTypes;
        for (uint32_t t = 0; t < d.fileTypeCount(); ++t)
            fileTypes.push_back(FileInf::fileTypeName(d.FileTypes[t]));
        // The lists are compared in order, so swapping two file types of a definition fails here
        // even though the set stays the same.
        EXPECT_EQ(splitText(row[9], ','), fileTypes);

        std::vector<std::string> headers;
        for (uint32_t p = 0; p < d.headerPatternCount(); ++p) {
            const HeaderPattern& pattern = d.HeaderPatterns[p];
            // The table writes a pattern as decimal offset, colon and hex bytes: 4D 5A at offset 4
            // reads "4:4D5A".
            headers.push_back(std::to_string(pattern.Offset) + ":" + hexText(pattern.Bytes, pattern.Length));
            // The bytes after the significant ones are zero, so a slot compares as a whole.
            for (uint32_t b = pattern.Length; b < HeaderPattern::MaxLength; ++b)
                EXPECT_EQ(pattern.Bytes[b], 0);
        }
        EXPECT_EQ(splitText(row[10], ','), headers);

        std::vector<std::string> searches;
        for (uint32_t s = 0; s < d.searchPatternCount(); ++s)
            searches.push_back(hexText(d.SearchPatterns[s].Bytes, d.SearchPatterns[s].Length));
        // A lone "-" means that there are no search patterns. Split like other text it would give
        // one part, "-", and differ from the empty list.
        EXPECT_EQ(row[11] == "-" ? std::vector<std::string>() : splitText(row[11], ','), searches);

        for (const PropertyDefault& property : d.PropertyDefaults)
            EXPECT_EQ(property.Name, nullptr);
    }
}

TEST(ContentTypeDefinitionsTest, FamiliesHaveTheirShape)
{
    std::map<std::pair<uint32_t, uint32_t>, int> methods;
    std::map<uint32_t, int> flags, priorities;
    int patterns = 0, offsetZeroPatterns = 0, fullLengthPatterns = 0, fileTypes = 0, specialSizes = 0;
    for (const ContentTypeRegisterEntry& entry : builtInContentTypeEntries()) {
        const ContentTypeDefinition& d = *entry.definition;
        ++methods[{ d.ValidationMethod, d.SizeCalculationMethod }];
        ++flags[d.ScanFlags];
        ++priorities[d.Priority];
        fileTypes += int(d.fileTypeCount());
        for (uint32_t p = 0; p < d.headerPatternCount(); ++p) {
            ++patterns;
            offsetZeroPatterns += d.HeaderPatterns[p].Offset == 0;
            fullLengthPatterns += d.HeaderPatterns[p].Length == 32;
        }
        // The fixed shape below holds for the rows sized by the next header; the other rows vary
        // in priority, flags and patterns.
        if (d.SizeCalculationMethod == scmNextHeader) {
            // Signature-only rows: one pattern at 0, one file type, nothing to search for.
            EXPECT_EQ(d.Priority, 255) << entry.className;
            EXPECT_EQ(d.ValidationMethod, vmHeaderMatch) << entry.className;
            EXPECT_EQ(d.ScanFlags, 0u) << entry.className;
            EXPECT_EQ(d.headerPatternCount(), 1u) << entry.className;
            EXPECT_EQ(d.HeaderPatterns[0].Offset, 0u) << entry.className;
            EXPECT_EQ(d.fileTypeCount(), 1u) << entry.className;
            EXPECT_EQ(d.searchPatternCount(), 0u) << entry.className;
            // For these rows the class name follows from the file type: type "ZOO" belongs to
            // "ContentRecognizerZOO". Renaming one without the other fails here.
            EXPECT_EQ(std::string(entry.className),
                std::string("ContentRecognizer") + FileInf::fileTypeName(d.FileTypes[0]));
            // Counts rows where at least one limit differs from the usual 512 and 32000000; a row
            // that changes both still counts once.
            specialSizes += d.MinAllowedSize != 512 || d.MaxAllowedSize != 32000000;
        }
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The three counts add up to 183, which leaves no row for another combination.
    EXPECT_EQ((methods[{ vmHeaderMatch, scmNextHeader }]), 123);
    EXPECT_EQ((methods[{ vmHeaderMatch, scmRecognizer }]), 35);
    EXPECT_EQ((methods[{ vmRecognizerMatch, scmRecognizer }]), 25);
    // ZIP waits for the end of an archive it found (a member's header is no archive of its own).
    EXPECT_EQ(flags, (std::map<uint32_t, int> { { 0, 171 }, { 2, 8 }, { 4, 3 }, { 6, 1 } }));
    EXPECT_EQ(DefinitionZIP.ScanFlags, uint32_t(ctfDisableInsideFile));
    // All 123 next-header rows were checked for priority 255 above, so a total of 123 here also
    // proves that none of the other 60 rows uses it.
    EXPECT_EQ(priorities,
        (std::map<uint32_t, int> {
            { 50, 2 }, { 100, 10 }, { 150, 31 }, { 200, 5 }, { 250, 12 }, { 255, 123 } }));
    // The 123 signature rows have one pattern each, which leaves 83 for the other 60 rows. Nine
    // patterns in all start at an offset other than 0.
    EXPECT_EQ(patterns, 206);
    EXPECT_EQ(offsetZeroPatterns, 197);
    EXPECT_EQ(fullLengthPatterns, 7);
    EXPECT_EQ(fileTypes, 267);
    EXPECT_EQ(specialSizes, 19);
}

TEST(ContentTypeDefinitionsTest, RegisterOrderPutsScratchAmongTheSignatureTypes)
{
    const auto entries = builtInContentTypeEntries();
    // The register has two runs: 0 to 58 are recognizer-sized types, and 59 to 182 are the 123
    // signature types plus Scratch1 at 157.
    EXPECT_STREQ(entries[0].className, "ContentRecognizerAdobeDirectorCompressedResource");
    EXPECT_STREQ(entries[58].className, "ContentRecognizerZSoftPCX");
    EXPECT_STREQ(entries[59].className, "ContentRecognizer123");
    EXPECT_STREQ(entries[156].className, "ContentRecognizerSAM");
    EXPECT_STREQ(entries[157].className, "ContentRecognizerScratch1");
    EXPECT_STREQ(entries[158].className, "ContentRecognizerSCC");
    EXPECT_STREQ(entries[182].className, "ContentRecognizerZOO");
    // The signature-only classes stand in byte order of their names.
    for (size_t i = 60; i < entries.size(); ++i) {
        // Scratch1 is left out of the order check, so entry 158 is compared with 156: "SAM" before
        // "SCC". In byte order "Scratch1" would come after "SCC", because 'C' is 0x43 and 'c' is
        // 0x63.
        const size_t previous = i - 1 == 157 ? 156 : i - 1;
        if (i == 157)
            continue;
        EXPECT_LT(std::strcmp(entries[previous].className, entries[i].className), 0) << entries[i].className;
    }
    EXPECT_EQ(entries[157].definition->SizeCalculationMethod, scmRecognizer);
    EXPECT_EQ(entries[157].definition->Priority, 50);
}

TEST(ContentTypeDefinitionsTest, TellingRows)
{
    // Patterns cut inside a word, ending in a blank, or at other offsets than 0.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DefinitionCRV.HeaderPatterns[0].Bytes), 32),
        "COREL PhotoPaint8 Tone Curve Fil");
    // The string is built with an explicit count because a pattern that fills its slot has no
    // terminator to stop at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DefinitionCCP.HeaderPatterns[0].Bytes), 32),
        "\x3B\x0D\x0A; Standard AutoCad Color Pale");
    // The blank at the end is the sixteenth byte of the pattern; trimming it would change what the
    // header has to match.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(DefinitionFujifilmRAF.HeaderPatterns[0].Bytes), 16),
        "FUJIFILMCCD-RAW ");
    EXPECT_EQ(DefinitionCNT.HeaderPatterns[0].Length, 6);
    EXPECT_EQ(DefinitionTapeArchive.HeaderPatterns[0].Offset, 257u);
    EXPECT_EQ(DefinitionQuickTime.headerPatternCount(), 6u);
    EXPECT_EQ(DefinitionQuickTime.HeaderPatterns[5].Offset, 4u);
    // This is 2 to the power 35, and the MTS limit below is 2 to the power 34. Neither fits in 32
    // bits, so sizes need a 64-bit field.
    EXPECT_EQ(DefinitionQuickTime.MaxAllowedSize, 34359738368u);
    EXPECT_EQ(DefinitionQuickTime.ScanFlags, uint32_t(ctfDisableInsideFile | ctfDefragmentable));
    EXPECT_EQ(DefinitionMTS.HeaderPatterns[1].Offset, 4u);
    EXPECT_EQ(DefinitionMTS.MaxAllowedSize, 17179869184u);
    EXPECT_EQ(DefinitionURL.MinAllowedSize, 12u);
    EXPECT_EQ(DefinitionURL.MaxAllowedSize, 512u);
    EXPECT_EQ(DefinitionDUN.MaxAllowedSize, 1000000u);
    EXPECT_EQ(DefinitionVSD.HeaderPatterns[0].Length, 26); // "VisioDocument" in UTF-16
    EXPECT_EQ(DefinitionExifJPEG.searchPatternCount(), 2u);
    EXPECT_EQ(DefinitionExifJPEG.SearchPatterns[1].Length, 2);
    // 0xD9 is the second byte of the JPEG end-of-image marker, FF D9.
    EXPECT_EQ(DefinitionExifJPEG.SearchPatterns[1].Bytes[1], 0xD9);
    EXPECT_EQ(DefinitionRTF.HeaderPatterns[0].Bytes[1], '\\');
    EXPECT_EQ(DefinitionSCD.HeaderPatterns[0].Bytes[0], 0x97);
    // The two names differ only in the case of one letter, "text" against "Text". Both spellings
    // are part of the table data and must not be unified.
    EXPECT_STREQ(DefinitionIND.Name, "Microsoft Full-text Search Index");
    EXPECT_STREQ(DefinitionFTS1.Name, "Microsoft Full-Text Search Index");
    EXPECT_EQ(DefinitionTaggedImageFileFormat.fileTypeCount(), 19u);
    EXPECT_EQ(DefinitionQuickTime.fileTypeCount(), 20u);
    EXPECT_EQ(DefinitionOLEStream.primaryFileType(), FileInf::ftOLEStream);
}

TEST(ContentTypeDefinitionsTest, DumpWritesThePriorityAsAnEscapedByte)
{
    // The escape's backslash is itself escaped, as every backslash in a dump.
    EXPECT_EQ(dumpOf(DefinitionExifJPEG),
        "[ContentTypeDefinition: Name='Exif JPEG' Priority=\\\\xFA ValidationMethod=1 "
        "SizeCalculationMethod=0 "
        "ScanFlags=4 MinAllowedSize=512 MaxAllowedSize=134217728]");
    // Priority 50 is the byte '2'.
    EXPECT_EQ(dumpOf(DefinitionPortableNetworkGraphics),
        "[ContentTypeDefinition: Name='Portable Network Graphics' Priority=2 ValidationMethod=0 "
        "SizeCalculationMethod=0 ScanFlags=0 MinAllowedSize=64 MaxAllowedSize=536870912]");
}
