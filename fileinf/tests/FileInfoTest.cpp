// The file information record: presence bits, element names, value texts and derived elements.
#include "fileinf/src/FileInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

using namespace FileInf;

// Checks the record that file type handlers fill in. Setters store a value and mark its element
// present, isPresent and valueText read it back by element number, and an absent element has an
// empty text. Category, resolution and device name have no setter in use here: they follow from
// the file type, from width and height, and from brand and model. The tests go from a new record
// through single setters to the derived elements and reset, and also feed in numbers outside the
// element range.
TEST(FileInfoTest, NewRecordHasOnlyTypeAndCategory)
{
    const FileInfo info;
    EXPECT_EQ(info.fileType(), ftUnknown);
    EXPECT_EQ(info.valueText(ieFileType), "Unknown");
    EXPECT_EQ(info.valueText(ieCategory), "Other");
    // Absence reads as an empty text, not as "0", so a caller can tell an unknown size from an
    // empty file.
    EXPECT_EQ(info.valueText(ieFileSize), "");
    // Relies on file type and category being the first two elements, so that everything above
    // ieCategory starts absent.
    for (int32_t element = 0; element < ieCount; ++element)
        EXPECT_EQ(info.isPresent(EInfoElement(element)), element <= ieCategory) << element;
}

TEST(FileInfoTest, ElementNames)
{
    // clang-format off
    const char* const names[] = {
        "FileType", "Category", "FileSize", "Misc1", "Misc2", "EstimatedFileSize", "Encrypted", "ByteOrder",
        "DeviceBrand", "DeviceModel", "DeviceName", "OriginalFileName", "TimeStamp", "Author", "Title",
        "Copyright", "Description", "Artist", "Album", "Genre", "TrackNumber", "Width", "Height", "Resolution",
        "BitsPerPixel", "HorizontalPixelsPerMeter", "VerticalPixelsPerMeter", "ISOSpeedRatings", "ExposureTime",
        "FNumber", "Duration", "BitRate", "VideoChannels", "VideoBitRate", "VideoFramesPerSecond",
        "AudioChannels", "AudioBitRate", "AudioFrequency", "CompressedSize", "UncompressedSize", "FileCount",
        "DirectoryCount",
    };
    // clang-format on
    ASSERT_EQ(std::size(names), size_t(ieCount));
    // Checks both directions against the same table, which has to be in enum order. A name that is
    // misplaced or used twice fails in one of the two lookups.
    for (int32_t element = 0; element < ieCount; ++element) {
        EXPECT_STREQ(FileInfo::elementName(EInfoElement(element)), names[element]);
        EXPECT_EQ(FileInfo::elementFromName(names[element]), element);
    }
    // Pins the last number itself. Inserting an element together with its name would pass the loop
    // above but shift the numbers after it.
    EXPECT_EQ(ieDirectoryCount, 41);
    // The bounds on both sides must give a fixed text, since an unchecked index would read outside
    // the name table.
    EXPECT_STREQ(FileInfo::elementName(ieCount), "<unknown>");
    EXPECT_STREQ(FileInfo::elementName(EInfoElement(-1)), "<unknown>");

    // The lookup wants the exact name: other case, a trailing space or a mere beginning does not
    // match. ieCount, one past the last element, stands for "not found".
    EXPECT_EQ(FileInfo::elementFromName("filetype"), ieCount);
    EXPECT_EQ(FileInfo::elementFromName("FileType "), ieCount);
    EXPECT_EQ(FileInfo::elementFromName("File"), ieCount);
    EXPECT_EQ(FileInfo::elementFromName(""), ieCount);
    // The placeholder returned for bad numbers is not itself a name and must not lead back to an
    // element.
    EXPECT_EQ(FileInfo::elementFromName("<unknown>"), ieCount);
}

TEST(FileInfoTest, ValueTextsOfEverySetter)
{
    // One row for a setter call: the element it should mark and the text that should come back.
    // Some setters have several rows for their limits: 4294967296 does not fit in 32 bits,
    // INT32_MIN needs its sign, and an estimate of 0 or an encryption flag of false still counts
    // as a value.
    struct Case {
        const char* what;
        EInfoElement element;
        std::function<void(FileInfo&)> set;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        { "type",          ieFileType,            [](FileInfo& i) { i.setFileType(ftExifJPEG); }, "ExifJPEG" },
        { "category",      ieCategory,            [](FileInfo& i) { i.setFileType(ftMP3); }, "Audio" },
        { "size",          ieFileSize,            [](FileInfo& i) { i.setFileSize(5000000000ull); }, "5000000000" },
        { "largest size",  ieFileSize,            [](FileInfo& i) { i.setFileSize(UINT64_MAX); }, "18446744073709551615" },
        { "misc 1",        ieMisc1,               [](FileInfo& i) { i.setMisc1("a b"); }, "a b" },
        { "misc 2",        ieMisc2,               [](FileInfo& i) { i.setMisc2("x"); }, "x" },
        { "estimate",      ieEstimatedFileSize,   [](FileInfo& i) { i.setEstimatedFileSize(0); }, "0" },
        { "encrypted",     ieEncrypted,           [](FileInfo& i) { i.setEncrypted(true); }, "true" },
        { "not encrypted", ieEncrypted,           [](FileInfo& i) { i.setEncrypted(false); }, "false" },
        { "LSB",           ieByteOrder,           [](FileInfo& i) { i.setByteOrder(boLSB); }, "LSB" },
        { "MSB",           ieByteOrder,           [](FileInfo& i) { i.setByteOrder(boMSB); }, "MSB" },
        { "brand",         ieDeviceBrand,         [](FileInfo& i) { i.setDeviceBrand("Canon"); }, "Canon" },
        { "model",         ieDeviceModel,         [](FileInfo& i) { i.setDeviceModel("EOS 5D"); }, "EOS 5D" },
        { "name",          ieOriginalFileName,    [](FileInfo& i) { i.setOriginalFileName("IMG_0001.JPG"); }, "IMG_0001.JPG" },
        { "time",          ieTimeStamp,           [](FileInfo& i) { i.setTimeStamp("2009:01:02 03:04:05"); }, "2009:01:02 03:04:05" },
        { "author",        ieAuthor,              [](FileInfo& i) { i.setAuthor("A"); }, "A" },
        { "title",         ieTitle,               [](FileInfo& i) { i.setTitle("T"); }, "T" },
        { "copyright",     ieCopyright,           [](FileInfo& i) { i.setCopyright("C"); }, "C" },
        { "description",   ieDescription,         [](FileInfo& i) { i.setDescription("D"); }, "D" },
        { "artist",        ieArtist,              [](FileInfo& i) { i.setArtist("Ar"); }, "Ar" },
        { "album",         ieAlbum,               [](FileInfo& i) { i.setAlbum("Al"); }, "Al" },
        { "genre",         ieGenre,               [](FileInfo& i) { i.setGenre("Rock"); }, "Rock" },
        { "track",         ieTrackNumber,         [](FileInfo& i) { i.setTrackNumber(7); }, "7" },
        { "negative track",ieTrackNumber,         [](FileInfo& i) { i.setTrackNumber(-3); }, "-3" },
        { "lowest track",  ieTrackNumber,         [](FileInfo& i) { i.setTrackNumber(INT32_MIN); }, "-2147483648" },
        { "width",         ieWidth,               [](FileInfo& i) { i.setWidth(4000); }, "4000" },
        { "height",        ieHeight,              [](FileInfo& i) { i.setHeight(UINT32_MAX); }, "4294967295" },
        { "bits",          ieBitsPerPixel,        [](FileInfo& i) { i.setBitsPerPixel(24); }, "24" },
        { "horizontal",    ieHorizontalPixelsPerMeter, [](FileInfo& i) { i.setHorizontalPixelsPerMeter(2835); }, "2835" },
        { "vertical",      ieVerticalPixelsPerMeter,   [](FileInfo& i) { i.setVerticalPixelsPerMeter(2834); }, "2834" },
        { "ISO",           ieISOSpeedRatings,     [](FileInfo& i) { i.setISOSpeedRatings(100); }, "100" },
        { "exposure",      ieExposureTime,        [](FileInfo& i) { i.setExposureTime(1, 250); }, "1/250" },
        { "long exposure", ieExposureTime,        [](FileInfo& i) { i.setExposureTime(30, 1); }, "30/1" },
        { "f-number",      ieFNumber,             [](FileInfo& i) { i.setFNumber(2.8f); }, "2.8" },
        { "duration",      ieDuration,            [](FileInfo& i) { i.setDuration(29.97f); }, "30.0" },
        { "bit rate",      ieBitRate,             [](FileInfo& i) { i.setBitRate(128000); }, "128000" },
        { "video ch.",     ieVideoChannels,       [](FileInfo& i) { i.setVideoChannels(1); }, "1" },
        { "video rate",    ieVideoBitRate,        [](FileInfo& i) { i.setVideoBitRate(5000000); }, "5000000" },
        { "fps",           ieVideoFramesPerSecond,[](FileInfo& i) { i.setVideoFramesPerSecond(29.97f); }, "29.97" },
        { "audio ch.",     ieAudioChannels,       [](FileInfo& i) { i.setAudioChannels(2); }, "2" },
        { "audio rate",    ieAudioBitRate,        [](FileInfo& i) { i.setAudioBitRate(192000); }, "192000" },
        { "frequency",     ieAudioFrequency,      [](FileInfo& i) { i.setAudioFrequency(44100); }, "44100" },
        { "compressed",    ieCompressedSize,      [](FileInfo& i) { i.setCompressedSize(1234); }, "1234" },
        { "uncompressed",  ieUncompressedSize,    [](FileInfo& i) { i.setUncompressedSize(4294967296ull); }, "4294967296" },
        { "files",         ieFileCount,           [](FileInfo& i) { i.setFileCount(12); }, "12" },
        { "directories",   ieDirectoryCount,      [](FileInfo& i) { i.setDirectoryCount(3); }, "3" },
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the row in a failure message, as the assertions below are the same for the whole
        // table.
        SCOPED_TRACE(c.what);
        // A new record for each row, so that presence left by an earlier setter cannot hide one
        // that fails to mark its element.
        FileInfo info;
        // File type and category are present from the start, so only the later elements can be
        // checked for absence before the setter runs.
        if (c.element > ieCategory) {
            EXPECT_FALSE(info.isPresent(c.element));
        }
        c.set(info);
        EXPECT_TRUE(info.isPresent(c.element));
        // The text shows the format chosen for the element: a duration of 29.97 has one decimal
        // and reads "30.0", while the same frame rate has two and reads "29.97". An exposure time
        // stays a fraction and is not reduced to a whole number, as "30/1" shows.
        EXPECT_EQ(info.valueText(c.element), c.text);
    }
}

// Expected texts are Python's "%1.1f" / "%1.2f" of the same 32-bit floats.
TEST(FileInfoTest, FloatTextsRoundAsPrintfDoes)
{
    // The same float is expected with one and with two decimals. The largest float has 39 digits
    // before the point, so its longer text takes 42 characters and would be cut by a buffer sized
    // for everyday values. Negative zero keeps its sign.
    struct Case {
        float value;
        const char* oneDecimal;
        const char* twoDecimals;
    };
    // clang-format off
    const Case cases[] = {
        { 2.8f,    "2.8",   "2.80" },
        { 29.97f,  "30.0",  "29.97" },
        { 0.25f,   "0.2",   "0.25" },   // an exact tie rounds to even
        { 0.35f,   "0.3",   "0.35" },   // the float lies just below 0.35
        { 0.05f,   "0.1",   "0.05" },   // the float lies just above 0.05
        { 2.25f,   "2.2",   "2.25" },
        { 23.976f, "24.0",  "23.98" },
        { 59.94f,  "59.9",  "59.94" },
        { 1e10f,   "10000000000.0", "10000000000.00" },
        { -1.25f,  "-1.2",  "-1.25" },
        { 0.0f,    "0.0",   "0.00" },
        { -0.0f,   "-0.0",  "-0.00" },
        { std::numeric_limits<float>::max(),
          "340282346638528859811704183484516925440.0", "340282346638528859811704183484516925440.00" },
    };
    // clang-format on
    for (const Case& c : cases) {
        // One record serves the three elements, because their values are stored independently.
        // F-number and duration share the format with one decimal; the frame rate alone uses two.
        FileInfo info;
        info.setFNumber(c.value);
        info.setDuration(c.value);
        info.setVideoFramesPerSecond(c.value);
        EXPECT_EQ(info.valueText(ieFNumber), c.oneDecimal);
        EXPECT_EQ(info.valueText(ieDuration), c.oneDecimal);
        // The second decimal comes from the stored float, not from the text with one decimal:
        // 23.976 gives "23.98" here and "24.0" above.
        EXPECT_EQ(info.valueText(ieVideoFramesPerSecond), c.twoDecimals);
    }
}

TEST(FileInfoTest, ValueTextOutsideTheElementsIsEmpty)
{
    // Element numbers may arrive as plain integers cast to the enum, so values just outside and
    // far outside the range have to be harmless in reading and in marking.
    FileInfo info;
    EXPECT_EQ(info.valueText(ieCount), "");
    EXPECT_EQ(info.valueText(EInfoElement(-1)), "");
    EXPECT_EQ(info.valueText(EInfoElement(1000)), "");
    EXPECT_FALSE(info.isPresent(ieCount));
    EXPECT_FALSE(info.isPresent(EInfoElement(-1)));
    // Marking an element that does not exist must be ignored. If a bit were stored for ieCount,
    // the check below would find it; the negative number just has to return without effect.
    info.setPresent(ieCount);
    info.setPresent(EInfoElement(-5));
    EXPECT_FALSE(info.isPresent(ieCount));
}

TEST(FileInfoTest, ResolutionNeedsWidthAndHeight)
{
    FileInfo info;
    // Width alone is not enough, and the text stays empty instead of showing half a resolution
    // such as "640x".
    info.setWidth(640);
    EXPECT_FALSE(info.isPresent(ieResolution));
    EXPECT_EQ(info.valueText(ieResolution), "");
    info.setHeight(480);
    // The second dimension completes the pair, and the resolution appears without a call of its
    // own.
    EXPECT_TRUE(info.isPresent(ieResolution));
    EXPECT_EQ(info.valueText(ieResolution), "640x480");
    // The direct getter and the text by element number must agree.
    EXPECT_EQ(info.resolutionText(), "640x480");

    // The same in the opposite order, since a file format may store its height first. The text
    // still puts the width in front.
    FileInfo heightFirst;
    heightFirst.setHeight(3000);
    EXPECT_FALSE(heightFirst.isPresent(ieResolution));
    heightFirst.setWidth(4000);
    EXPECT_EQ(heightFirst.valueText(ieResolution), "4000x3000");
}

TEST(FileInfoTest, DeviceName)
{
    // The first word of the brand is looked for in the model, ignoring case. If it is there, the
    // model alone is the name; otherwise brand and model are joined with a space. "NIKON" is in
    // "NIKON D90", so the brand is left out, while "EASTMAN" is not in "KODAK DC240", so the whole
    // brand goes in front although KODAK then appears twice.
    struct Case {
        const char* brand; // null: not set
        const char* model; // null: not set
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        { "NIKON CORPORATION",      "NIKON D90", "NIKON D90" },
        { "Canon",                  "EOS 5D",    "Canon EOS 5D" },
        { "Canon",                  "Canon EOS 5D Mark II", "Canon EOS 5D Mark II" },
        { "OLYMPUS IMAGING CORP.",  "E-M5",      "OLYMPUS IMAGING CORP. E-M5" },
        { "SONY",                   "DSC-sony1", "DSC-sony1" },   // found regardless of case
        { "EASTMAN KODAK COMPANY",  "KODAK DC240", "EASTMAN KODAK COMPANY KODAK DC240" }, // first word only
        { " Leading",               "X100",      "X100" },        // empty first word: every model holds it
        { "",                       "M",         "M" },
        { "Brand",                  "",          "Brand " },
        { "FUJIFILM",               nullptr,     "FUJIFILM" },
        { nullptr,                  "X-T1",      "X-T1" },
        { nullptr,                  nullptr,     "" },
    };
    // clang-format on
    for (const Case& c : cases) {
        // Null pointers are replaced before a std::string is built, as constructing one from null
        // is undefined.
        SCOPED_TRACE(std::string(c.brand ? c.brand : "(none)") + " / " + (c.model ? c.model : "(none)"));
        FileInfo info;
        // The setter is skipped for null, which makes "not set" a different case from "set to an
        // empty text".
        if (c.brand)
            info.setDeviceBrand(c.brand);
        if (c.model)
            info.setDeviceModel(c.model);
        // Either part is enough to make the name present. The test looks at the pointers, so an
        // empty brand or model counts as set.
        EXPECT_EQ(info.isPresent(ieDeviceName), c.brand || c.model);
        // With only one part set, the name is that part unchanged. The joining space appears only
        // when both were set, which is why an empty model leaves "Brand " with its space.
        EXPECT_EQ(info.deviceNameText(), c.name);
        // The condition covers both pointers before the choice is made, so the empty text is
        // expected only when neither part was set.
        EXPECT_EQ(info.valueText(ieDeviceName), c.brand || c.model ? c.name : "");
    }
}

TEST(FileInfoTest, ResetKeepsOnlyTypeAndCategory)
{
    // Sets plain values as well as the sources of derived ones: width and height bring in the
    // resolution, the model the device name.
    FileInfo info;
    info.setFileType(ftPNG);
    info.setWidth(1);
    info.setHeight(2);
    info.setDeviceModel("M");
    info.setFileSize(10);
    info.reset();
    // The type goes back to unknown; it is not kept from before the reset.
    EXPECT_EQ(info.fileType(), ftUnknown);
    // The same condition as for a new record, so a reset record can be used for the next file
    // without leftovers.
    for (int32_t element = 0; element < ieCount; ++element)
        EXPECT_EQ(info.isPresent(EInfoElement(element)), element <= ieCategory) << element;
    EXPECT_EQ(info.valueText(ieWidth), "");
    // The device name has to disappear together with the model it was derived from.
    EXPECT_EQ(info.valueText(ieDeviceName), "");
    // The category returns to that of an unknown type; a PNG category surviving the reset would
    // show here.
    EXPECT_EQ(info.valueText(ieCategory), "Other");
}

// The category is never set directly in this test, so it can only come from the type.
TEST(FileInfoTest, CategoryFollowsTheFileType)
{
    FileInfo info;
    EXPECT_EQ(info.category(), fcOther);
    info.setFileType(ftMOV);
    EXPECT_EQ(info.category(), fcVideo);
    EXPECT_EQ(info.valueText(ieCategory), "Video");
    // A second type replaces the first, and the category has to move with it from Video to
    // Archive.
    info.setFileType(ftZIP);
    EXPECT_EQ(info.valueText(ieCategory), "Archive");
    EXPECT_EQ(info.valueText(ieFileType), "ZIP");
}

TEST(FileInfoTest, ByteOrderNames)
{
    EXPECT_STREQ(byteOrderName(boUnknown), "Unknown");
    EXPECT_STREQ(byteOrderName(boLSB), "LSB");
    EXPECT_STREQ(byteOrderName(boMSB), "MSB");
    // A number outside the enum has its own text, distinct from "Unknown", which belongs to the
    // valid value boUnknown.
    EXPECT_STREQ(byteOrderName(EByteOrder(3)), "Undefined");
    FileInfo info;
    info.setByteOrder(boUnknown);
    // Setting the unknown order still counts as setting it: the element gives "Unknown", where an
    // element left unset would give an empty text.
    EXPECT_EQ(info.valueText(ieByteOrder), "Unknown");
}
