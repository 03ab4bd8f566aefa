// The file-type table: its rows, names, categories and lookups.
#include "fileinf/src/FileTypes.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace FileInf;

// Pins the file-type table and its lookups by code, by extension and by category. A type's code is
// also its row index, so the tests walk the codes from 0 to FileTypeCount - 1 and compare rows
// with what the lookup functions return. Codes past the end and unknown extensions must give
// defined answers instead of failing. The table is built on the first lookup that needs a row, and
// the last three tests observe that moment, so they skip themselves when an earlier test in the
// process has already caused it.
TEST(FileTypesTest, TableHas268RowsAndNoneIsBeyondThem)
{
    EXPECT_EQ(FileTypeCount, 268u);
    // ftNone equals the row count, so it is the first code without a row. A type added to the
    // table has to move both numbers.
    EXPECT_EQ(uint32_t(ftNone), 268u);
    EXPECT_EQ(uint32_t(ftZOO), 264u);
    EXPECT_EQ(uint32_t(ftODP), 267u);
    EXPECT_EQ(fileTypeMap().size(), 268u);
}

// Holds for each row whatever its type, so a new row is covered without touching this test.
TEST(FileTypesTest, EveryRowIsCompleteAndNamedByItsCode)
{
    const FileTypeMap& rows = fileTypeMap();
    for (uint32_t code = 0; code < FileTypeCount; ++code) {
        SCOPED_TRACE(code);
        const FileTypeDefinition& row = rows[code];
        // These three stop the test on a null pointer, since strlen and the std::string
        // constructor below can't take one.
        ASSERT_NE(row.FName, nullptr);
        ASSERT_NE(row.FExtension, nullptr);
        ASSERT_NE(row.FDescription, nullptr);
        // fileTypeName answers without building the table, so its names and the rows' names could
        // drift apart; this ties them together for each code.
        EXPECT_STREQ(row.FName, fileTypeName(EFileType(code)));
        EXPECT_GT(std::strlen(row.FDescription), 0u);
        const std::string extension = row.FExtension;
        EXPECT_FALSE(extension.empty());
        // Extensions are stored in lower case. Digits are fine, as in "3fr" and "8svx".
        EXPECT_TRUE(std::none_of(extension.begin(), extension.end(), [](char c) {
            return c >= 'A' && c <= 'Z';
        })) << extension;
        EXPECT_EQ(extension.find('.'), std::string::npos);
        EXPECT_LE(uint32_t(row.FCategory), uint32_t(fcOther));
        // fcText lies within the valid range but has no rows; RowsPerCategory expects the same as
        // a count of 0.
        EXPECT_NE(row.FCategory, fcText);
        // Compares addresses: the lookup must return a reference to the row in the table, not to a
        // copy.
        EXPECT_EQ(&fileTypeDefinition(EFileType(code)), &row);
    }
}

TEST(FileTypesTest, ShortNamesAreUnique)
{
    // Holding std::string makes the set compare the texts; with const char* it would compare
    // pointers and miss equal names.
    std::set<std::string> names;
    for (uint32_t code = 0; code < FileTypeCount; ++code)
        EXPECT_TRUE(names.insert(fileTypeName(EFileType(code))).second) << fileTypeName(EFileType(code));
}

// Spells out chosen rows in full, among them ones that are easy to get wrong, such as DSN with the
// extension "dcn" or DLS counted as an image. The general row checks would accept a wrong category
// or a misspelt extension here.
TEST(FileTypesTest, TellingRows)
{
    struct Row {
        EFileType code;
        // The code as a bare number. Inserting an enumerator in the middle shifts the later codes,
        // which comparing enumerators with each other would not reveal.
        uint32_t value;
        const char* name;
        const char* extension;
        EFileCategory category;
        const char* description; // null: not pinned
    };
    // clang-format off
    const Row rows[] = {
        { ftUnknown,            0, "Unknown",            "xxx",  fcOther,    "Unknown File" },
        { ftBMP,                1, "BMP",                "bmp",  fcImage,    nullptr },
        { ftBMPRaw,             2, "BMPRaw",             "raw",  fcImage,    "Windows Bitmap Data" },
        { ftExifJPEG,           4, "ExifJPEG",           "jpg",  fcImage,    "Exif JPEG" },
        { ftJFIFJPEG,           5, "JFIFJPEG",           "jpg",  fcImage,    "JFIF JPEG" },
        { ftGenericJPEG,        6, "GenericJPEG",        "jpg",  fcImage,    "Generic JPEG" },
        { ftMPO,                7, "MPO",                "jpg",  fcImage,    "Multiple Picture Objects" },
        { ftPNG,               10, "PNG",                "png",  fcImage,    "Portable Network Graphics" },
        { ftKodakCommonInfoRAW,14, "KodakCommonInfoRAW", "raw",  fcImage,    "Kodak CommonInfo Raw Image" },
        { ftPhaseOneRawTIF,    19, "PhaseOneRawTIF",     "tif",  fcImage,    "Phase One Raw Image" },
        { ftTIFF,              24, "TIFF",               "tif",  fcImage,    "Tagged Image File Format" },
        { ft3FR,               38, "3FR",                "3fr",  fcImage,    nullptr },
        { ftLeicaPanasonicRAW, 45, "LeicaPanasonicRAW",  "raw",  fcImage,    "Panasonic RAW Raw Image" },
        { ftMPEG1,             46, "MPEG1",              "mpg",  fcVideo,    nullptr },
        { ftMOV,               49, "MOV",                "mov",  fcVideo,    nullptr },
        { ftMP4,               53, "MP4",                "mp4",  fcVideo,    nullptr },
        { ftM4B,               54, "M4B",                "m4b",  fcAudio,    nullptr },
        { ftMSNV,              58, "MSNV",               "mp4",  fcVideo,    "Sony PSP MPEG-4 Video" },
        { ftMJ2S,              67, "MJ2S",               "mjp",  fcVideo,    nullptr },
        { ftRIFF,              69, "RIFF",               "riff", fcOther,    "RIFF Container File" },
        { ftDLS,               78, "DLS",                "dls",  fcImage,    nullptr },
        { ftRMV,               81, "RMV",                "rm",   fcVideo,    "Real Media Video" },
        { ftRMA,               82, "RMA",                "ra",   fcAudio,    "Real Media Audio" },
        { ftRA,                83, "RA",                 "ra",   fcAudio,    "Real Audio" },
        { ftZIP,               89, "ZIP",                "zip",  fcArchive,  "ZIP Archive" },
        { ftJAR,               94, "JAR",                "jar",  fcOther,    nullptr },
        { ftPDF,               95, "PDF",                "pdf",  fcDocument, nullptr },
        { ftOLEStream,         98, "OLEStream",          "ole",  fcOther,    "Microsoft Generic OLE Stream" },
        { ftAR,               108, "AR",                 "a",    fcArchive,  nullptr },
        { ftDLL,              110, "DLL",                "dll",  fcDocument, nullptr },
        { ft8SVX,             115, "8SVX",               "8svx", fcAudio,    nullptr },
        { ftARJ,              120, "ARJ",                "arj",  fcArchive,  "Archived by Velmor" },
        { ftICO,              126, "ICO",                "ico",  fcOther,    nullptr },
        { ftMTS,              131, "MTS",                "mts",  fcVideo,    "MPEG Transport Stream" },
        { ftSWF,              135, "SWF",                "swf",  fcOther,    "Shockwave Flash" },
        { ftAdobeDCR,         136, "AdobeDCR",           "dcr",  fcOther,    "Adobe Director Compressed Resource" },
        { ftSMAF,             139, "SMAF",               "mmf",  fcAudio,    nullptr },
        { ft123,              142, "123",                "123",  fcDocument, nullptr },
        { ftDSN,              171, "DSN",                "dcn",  fcDocument, nullptr },
        { ftMSV,              209, "MSV",                "msv",  fcAudio,    nullptr },
        { ftMapGuidePDB,      210, "MapGuidePDB",        "pdb",  fcDocument, "Map & Guide Palm Database File" },
        { ftMicrosoftPDB,     212, "MicrosoftPDB",       "pdb",  fcDocument, "Microsoft C/C++ program database" },
        { ftPalmMidiPDB,      233, "PalmMidiPDB",        "pdb",  fcAudio,    "Palm System Midi Sounds" },
        { ftRegistryData,     238, "RegistryData",       "dat",  fcDocument, nullptr },
        { ftWRI,              263, "WRI",                "wri",  fcDocument, nullptr },
        { ftZOO,              264, "ZOO",                "zoo",  fcArchive,  "ZOO Archive" },
        { ftODT,              265, "ODT",                "odt",  fcDocument, "OpenDocument Text" },
        { ftODS,              266, "ODS",                "ods",  fcDocument, "OpenDocument Spreadsheet" },
        { ftODP,              267, "ODP",                "odp",  fcDocument, "OpenDocument Presentation" },
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(uint32_t(r.code), r.value);
        EXPECT_STREQ(fileTypeName(r.code), r.name);
        const FileTypeDefinition& row = fileTypeDefinition(r.code);
        EXPECT_STREQ(row.FName, r.name);
        EXPECT_STREQ(row.FExtension, r.extension);
        EXPECT_EQ(row.FCategory, r.category);
        // Without this test a null description would be compared as a value and fail, since the
        // rows hold real texts.
        if (r.description) {
            EXPECT_STREQ(row.FDescription, r.description);
        }
    }
}

// The expected counts add up to the whole table: 75 + 23 + 29 + 0 + 122 + 10 + 9 = 268. A new row
// therefore changes one of them as well as the row count.
TEST(FileTypesTest, RowsPerCategory)
{
    std::map<EFileCategory, int> counts;
    for (const FileTypeDefinition& row : fileTypeMap())
        ++counts[row.FCategory];
    EXPECT_EQ(counts[fcImage], 75);
    EXPECT_EQ(counts[fcVideo], 23);
    EXPECT_EQ(counts[fcAudio], 29);
    // operator[] adds a missing key with the value 0, so a category without rows can be read like
    // the others.
    EXPECT_EQ(counts[fcText], 0);
    EXPECT_EQ(counts[fcDocument], 122);
    EXPECT_EQ(counts[fcArchive], 10);
    EXPECT_EQ(counts[fcOther], 9);
}

// Several types may share an extension, and then a lookup by extension can return just one of
// them. This lists each such group, so a new type that reuses an extension shows up as a
// difference.
TEST(FileTypesTest, SharedExtensions)
{
    std::map<std::string, std::vector<uint32_t>> codesByExtension;
    // Codes are visited in rising order, so each list is sorted and its front is the lowest code.
    // The reverse-lookup check at the end relies on that.
    for (uint32_t code = 0; code < FileTypeCount; ++code)
        codesByExtension[fileTypeDefinition(EFileType(code)).FExtension].push_back(code);

    std::map<std::string, std::vector<uint32_t>> shared;
    for (const auto& [extension, codes] : codesByExtension) {
        if (codes.size() > 1)
            shared[extension] = codes;
    }
    // The order inside a group decides the lookup: "tif" gives 19, ftPhaseOneRawTIF, and not 24,
    // ftTIFF. The 13 groups hold 30 codes, which leaves 251 different extensions for the 268 rows.
    const std::map<std::string, std::vector<uint32_t>> expected = {
        { "jpg", { 4, 5, 6, 7 } },
        { "raw", { 2, 14, 45 } },
        { "tif", { 19, 24 } },
        { "dcr", { 37, 136 } },
        { "mpg", { 46, 47 } },
        { "mp4", { 53, 58 } },
        { "mjp", { 67, 68 } },
        { "ra", { 82, 83 } },
        { "mbx", { 177, 217 } },
        { "fts", { 185, 186 } },
        { "fmt", { 201, 211 } },
        { "pdb", { 210, 212, 233 } },
        { "prc", { 225, 226 } },
    };
    EXPECT_EQ(shared, expected);

    // The lowest code of each extension wins the reverse lookup.
    for (const auto& [extension, codes] : codesByExtension)
        EXPECT_EQ(uint32_t(fileTypeFromExtension(extension)), codes.front()) << extension;
}

// "Unknown" is the real name of code 0, while "<Unknown>" in angle brackets marks a code without a
// row. ftODP, 267, is the last code with a name; ftNone, 268, is the first without.
TEST(FileTypesTest, FileTypeNameOutsideTheTable)
{
    EXPECT_STREQ(fileTypeName(ftUnknown), "Unknown");
    EXPECT_STREQ(fileTypeName(ftZOO), "ZOO");
    EXPECT_STREQ(fileTypeName(ftNone), "<Unknown>");
    EXPECT_STREQ(fileTypeName(ftODP), "ODP");
    EXPECT_STREQ(fileTypeName(EFileType(269)), "<Unknown>");
    EXPECT_STREQ(fileTypeName(EFileType(0xFFFFFFFF)), "<Unknown>");
}

TEST(FileTypesTest, CategoryNames)
{
    // The position in this array is the numeric value of the category, so the order matters.
    const char* const expected[] = { "Image", "Video", "Audio", "Text", "Document", "Archive", "Other" };
    for (uint32_t category = 0; category < 7; ++category)
        EXPECT_STREQ(categoryName(EFileCategory(category)), expected[category]);
    // The first value after fcOther, then the largest 32-bit value, to cover both ends of the
    // invalid range.
    EXPECT_STREQ(categoryName(EFileCategory(7)), "<Unknown>");
    EXPECT_STREQ(categoryName(EFileCategory(0xFFFFFFFF)), "<Unknown>");
}

// A match must cover the whole text and ignores the case of ASCII letters; where types share an
// extension, the lowest code wins. The byte 0xC7 in the last check is 'G', 0x47, with the top bit
// set, so a comparison that dropped that bit would take the text for "jpG".
TEST(FileTypesTest, FileTypeFromExtension)
{
    struct Case {
        const char* extension;
        EFileType expected;
    };
    // clang-format off
    const Case cases[] = {
        { "jpg",  ftExifJPEG },
        { "JPG",  ftExifJPEG },
        { "JpG",  ftExifJPEG },
        { "PDF",  ftPDF },
        { "xxx",  ftUnknown },      // the extension of ftUnknown itself
        { "",     ftUnknown },
        { "jpeg", ftUnknown },
        { ".jpg", ftUnknown },      // the dot is not part of an extension
        { "jp",   ftUnknown },      // whole texts only
        { "jpgx", ftUnknown },
        { "123",  ft123 },
        { "A",    ftAR },
        { "a",    ftAR },
        { "dsn",  ftUnknown },      // DSN's extension is "dcn"
        { "dcn",  ftDSN },
        { "rm",   ftRMV },
        { "mmf",  ftSMAF },
        { "dat",  ftRegistryData },
        { "raw",  ftBMPRaw },
        { "tif",  ftPhaseOneRawTIF },
        { "mpg",  ftMPEG1 },
        { "mp4",  ftMP4 },
        { "ra",   ftRMA },
        { "dcr",  ftDCR },
        { "pdb",  ftMapGuidePDB },
        { "8SVX", ft8SVX },
        { "zoo",  ftZOO },
        { "ODS",  ftODS },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(fileTypeFromExtension(c.extension), c.expected) << '"' << c.extension << '"';
    // Only ASCII letters fold: a non-ASCII byte never equals a letter.
    EXPECT_EQ(fileTypeFromExtension("jp\xC7"), ftUnknown);
}

// The row lookup returns a reference and can't signal a miss, so codes without a row share the row
// of ftUnknown. Its FName is then "Unknown", whereas fileTypeName gives "<Unknown>" for the same
// codes.
TEST(FileTypesTest, OutOfRangeRowLookupGivesTheUnknownRow)
{
    EXPECT_EQ(&fileTypeDefinition(ftNone), &fileTypeDefinition(ftUnknown));
    EXPECT_EQ(&fileTypeDefinition(EFileType(0xFFFFFFFF)), &fileTypeDefinition(ftUnknown));
}

// ctest runs each test in its own process, so the two tests below see an unbuilt table there.
TEST(FileTypesTest, NameLookupsDoNotBuildTheTable)
{
    if (isFileTypeMapBuilt())
        GTEST_SKIP() << "the table was built by an earlier test of this process";
    // The order of the steps is the test: the name lookups come first and must leave the table
    // unbuilt, then the extension lookup must build it. Any row lookup placed before the
    // EXPECT_FALSE would make it fail.
    EXPECT_STREQ(fileTypeName(ftPNG), "PNG");
    EXPECT_STREQ(categoryName(fcAudio), "Audio");
    EXPECT_FALSE(isFileTypeMapBuilt());
    EXPECT_EQ(fileTypeFromExtension("png"), ftPNG);
    EXPECT_TRUE(isFileTypeMapBuilt());
}

TEST(FileTypesTest, BuildingTheCompleteTableLogsNothing)
{
    if (isFileTypeMapBuilt())
        GTEST_SKIP() << "the table was built by an earlier test of this process";
    // The capture has to exist before the first row lookup, because the building happens inside
    // that call.
    LogTest::LogCapture capture;
    EXPECT_EQ(fileTypeDefinition(ftGIF).FCategory, fcImage);
    EXPECT_EQ(fileTypeFromExtension("gif"), ftGIF);
    EXPECT_EQ(capture.lines(), std::vector<std::string> {});
}

// Lets several threads race for the first lookup. Each must find a finished table, and they must
// agree on one instance.
TEST(FileTypesTest, FirstLookupsFromManyThreadsSeeOneCompleteTable)
{
    if (isFileTypeMapBuilt())
        GTEST_SKIP() << "the table was built by an earlier test of this process";
    constexpr int ThreadCount = 8;
    // Sized before the threads start, so each thread writes its own element and no reallocation
    // can move them; no lock is needed.
    std::vector<const FileTypeMap*> tables(ThreadCount);
    std::vector<EFileType> found(ThreadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < ThreadCount; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            // "zoo" belongs to row 264 of 268, so a thread that saw a table filled only in part
            // would probably miss it.
            found[i] = fileTypeFromExtension("zoo");
            tables[i] = &fileTypeMap();
        });
    }
    // Joining comes before the checks, as reading the results while threads still write them would
    // be a data race.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < ThreadCount; ++i) {
        EXPECT_EQ(found[i], ftZOO);
        EXPECT_EQ(tables[i], tables[0]);
    }
}
