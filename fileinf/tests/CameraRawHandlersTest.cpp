// Tests of the camera-raw identification handlers: MRW, RAF, NDF, Kodak CommonInfo, Sinar IA,
// Phase One, DC2, X3F and CRW, on files built field by field.
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeCanonCRW.h"
#include "fileinf/src/FileTypeDC2.h"
#include "fileinf/src/FileTypeFoveonX3F.h"
#include "fileinf/src/FileTypeFujiRAF.h"
#include "fileinf/src/FileTypeKodakCommonInfoRAW.h"
#include "fileinf/src/FileTypeMinoltaMRW.h"
#include "fileinf/src/FileTypeNikonNDF.h"
#include "fileinf/src/FileTypePhaseOneRawTIF.h"
#include "fileinf/src/FileTypeSinarIA.h"
#include "fileinf/tests/TiffSamples.h"
#include "fileinf/tests/TiffWriter.h"

#include "foundation/src/Utils/DataAccessError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace FileInf;
using TiffTest::TiffWriter;

namespace {

// Runs a handler as identification does: a throw declines.
template <class Handler> bool identifyWith(std::vector<uint8_t> bytes, FileInfo& info, uint32_t blockSize = 1)
{
    // Has to be read before the move below, after which the vector's size can no longer be relied
    // on.
    const uint64_t size = bytes.size();
    TestViews::MemoryDataView view(std::move(bytes), blockSize, 1u << 20);
    Handler handler(view, size, info);
    try {
        // Only a data access error counts as declining. Another exception leaves this function and
        // fails the test.
        return handler.identify();
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}

// Writes the low bytes of the value, lowest first: 0x1234 in two bytes becomes 34 12. The buffer
// grows with zeros when the field lies past its end, so the builders can set fields by offset and
// leave the gaps unnamed. Bytes must not exceed 8.
void putLE(std::vector<uint8_t>& b, size_t at, uint64_t value, int bytes)
{
    if (b.size() < at + bytes)
        b.resize(at + bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[at + i] = uint8_t(value >> (8 * i));
}

// The counterpart of putLE with the highest byte first; it grows the buffer in the same way.
void putBE(std::vector<uint8_t>& b, size_t at, uint64_t value, int bytes)
{
    if (b.size() < at + bytes)
        b.resize(at + bytes, 0);
    for (int i = 0; i < bytes; ++i)
        b[at + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// No zero is appended. A text that contains zeros has to come as a string with an explicit length,
// as with "Exif\0\0" and 6; a bare literal would end at the first zero.
void putText(std::vector<uint8_t>& b, size_t at, const std::string& text)
{
    if (b.size() < at + text.size())
        b.resize(at + text.size(), 0);
    std::memcpy(b.data() + at, text.data(), text.size());
}

// A small TIFF whose make, model and f-number are found again by the tests of the formats that
// embed it. Offsets inside it count from its own first byte, so it can be placed anywhere in a
// file.
std::vector<uint8_t> cameraTIFF(bool bigEndian)
{
    TiffWriter w(bigEndian);
    w.header(8);
    // Tag 34665 points to the Exif directory, so its value 200 and the position of the second ifd
    // call must stay equal. That directory holds the f-number 56/10 and the ISO value 100.
    w.ifd(8, { w.ascii(271, "Minolta Co., Ltd."), w.ascii(272, "DiMAGE A1"), w.longs(34665, { 200 }) });
    w.ifd(200, { w.rational(33437, 56, 10), w.shorts(34855, { 100 }) });
    return w.bytes();
}

// A JPEG with an APP1 Exif segment holding the TIFF data, a frame header and an EOI.
std::vector<uint8_t> exifJPEG(const std::vector<uint8_t>& tiff, uint16_t width, uint16_t height)
{
    std::vector<uint8_t> j { 0xFF, 0xD8, 0xFF, 0xE1 };
    // The segment length counts its own two bytes, the six of "Exif\0\0" and the TIFF data, but
    // not the marker. This call and the next bring the buffer to exactly 12 bytes, and the insert
    // at the end relies on that.
    putBE(j, 4, tiff.size() + 8, 2);
    putText(j, 6, std::string("Exif\0\0", 6));
    j.insert(j.end(), tiff.begin(), tiff.end());
    // A baseline frame header of length 17 with 8 bits per sample and three components. The height
    // comes before the width, as JPEG has it: 640 by 480 is written 01 E0 02 80.
    const std::vector<uint8_t> frame { 0xFF, 0xC0, 0x00, 0x11, 8, uint8_t(height >> 8), uint8_t(height),
        uint8_t(width >> 8), uint8_t(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 };
    j.insert(j.end(), frame.begin(), frame.end());
    j.push_back(0xFF);
    j.push_back(0xD9);
    return j;
}

} // namespace

TEST(CameraRawHandlersTest, MinoltaMRW)
{
    std::vector<uint8_t> mrw { 0x00, 'M', 'R', 'M' };
    // Puts the TIFF header at offset 48. Nothing in the file points there, so the handler has to
    // find it by searching.
    mrw.resize(48, 0);
    const std::vector<uint8_t> tiff = cameraTIFF(true);
    mrw.insert(mrw.end(), tiff.begin(), tiff.end());
    mrw.resize(600, 0);
    FileInfo info;
    ASSERT_TRUE(identifyWith<FileTypeMinoltaMRW>(mrw, info));
    EXPECT_EQ(info.fileType(), ftMRW);
    // The byte order and the camera values come from the embedded TIFF, which is big-endian here.
    EXPECT_EQ(info.byteOrder(), boMSB);
    EXPECT_EQ(info.deviceModel(), "DiMAGE A1");
    EXPECT_FLOAT_EQ(info.fNumber(), 5.6f);

    // A TIFF header at 508 is past the search.
    std::vector<uint8_t> late { 0x00, 'M', 'R', 'M' };
    late.resize(508, 0);
    late.insert(late.end(), tiff.begin(), tiff.end());
    FileInfo none;
    // The signature alone is not enough: without a TIFF header within reach the handler declines.
    EXPECT_FALSE(identifyWith<FileTypeMinoltaMRW>(late, none));
}

namespace {

// Builds a big-endian file with the JPEG's position at 84 and the directory's at 92. The directory
// holds a record count, then for each record a tag, a length and the data.
std::vector<uint8_t> raf(uint32_t records, bool withExif)
{
    std::vector<uint8_t> f;
    putText(f, 0, "FUJIFILMCCD-RAW 0201FF383501");
    const uint32_t directory = 200;
    const uint32_t jpegAt = 400;
    putBE(f, 84, jpegAt, 4);
    putBE(f, 92, directory, 4);
    putBE(f, directory, records, 4);
    size_t at = directory + 4;
    // At most two records are written, whatever the count says, so a test can claim 513 without a
    // larger file.
    for (uint32_t i = 0; i < std::min<uint32_t>(records, 2); ++i) {
        putBE(f, at, i == 0 ? 0x100 : 0x121, 2);
        putBE(f, at + 2, 4, 2);
        // The height is stored before the width; the test expects them as 3000x2000.
        putBE(f, at + 4, 2000, 2);
        putBE(f, at + 6, 3000, 2);
        at += 8;
    }
    // Fills up to the position written at 84, so that the JPEG appended next starts where the file
    // says. The two records end at 220, well before it.
    f.resize(jpegAt, 0);
    const std::vector<uint8_t> jpeg
        = withExif ? exifJPEG(cameraTIFF(false), 160, 120) : std::vector<uint8_t> { 0xFF, 0xD8, 0xFF, 0xD9 };
    f.insert(f.end(), jpeg.begin(), jpeg.end());
    return f;
}

} // namespace

TEST(CameraRawHandlersTest, FujiRAF)
{
    FileInfo info;
    ASSERT_TRUE(identifyWith<FileTypeFujiRAF>(raf(2, true), info));
    EXPECT_EQ(info.fileType(), ftRAF);
    EXPECT_EQ(info.height(), 2000u);
    EXPECT_EQ(info.width(), 3000u);
    EXPECT_EQ(info.resolutionText(), "3000x2000");
    // The file's own fields are big-endian; the order reported is that of the little-endian TIFF
    // inside the preview. Without Exif data it is absent, as the plain file below shows.
    EXPECT_EQ(info.byteOrder(), boLSB);
    EXPECT_EQ(info.deviceBrand(), "Minolta Co., Ltd.");

    FileInfo plain;
    ASSERT_TRUE(identifyWith<FileTypeFujiRAF>(raf(2, false), plain));
    EXPECT_FALSE(plain.isPresent(ieDeviceBrand));
    EXPECT_FALSE(plain.isPresent(ieByteOrder));

    FileInfo tooMany;
    // The count alone makes the handler decline, since the rest is built as in the file it accepts
    // above.
    EXPECT_FALSE(identifyWith<FileTypeFujiRAF>(raf(513, true), tooMany));
}

TEST(CameraRawHandlersTest, NikonNDF)
{
    // Builds the layout of a JPEG with an Exif segment, but with the four signature bytes in place
    // of the two markers at its start.
    const auto build = [](uint16_t width, bool brokenJPEG) {
        const std::vector<uint8_t> tiff = cameraTIFF(false);
        std::vector<uint8_t> f { 'N', 'D', 'F', 0 };
        putBE(f, 4, tiff.size() + 8, 2);
        putText(f, 6, std::string("Exif\0\0", 6));
        f.insert(f.end(), tiff.begin(), tiff.end());
        // With an empty TIFF, the start marker, the segment marker and the 8 bytes of the segment
        // make 12 bytes to skip. What is left begins with the frame header.
        std::vector<uint8_t> jpeg = exifJPEG({}, width, 480);
        // The JPEG data start with the first marker after the SOI, behind the Exif block.
        std::vector<uint8_t> rest(jpeg.begin() + 2 + 2 + 8, jpeg.end());
        // Turns the marker FF C0 into FF CC, which in JPEG defines arithmetic coding and is no
        // frame header. The handler then has no picture size to find and declines, although the
        // Exif block is intact.
        if (brokenJPEG)
            rest[1] = 0xCC;
        f.resize(uint64_t(tiff.size()) + 12, 0);
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    };
    FileInfo info;
    ASSERT_TRUE(identifyWith<FileTypeNikonNDF>(build(640, false), info));
    EXPECT_EQ(info.fileType(), ftNDF);
    EXPECT_EQ(info.width(), 640u);
    EXPECT_EQ(info.height(), 480u);
    EXPECT_EQ(info.bitsPerPixel(), 24u);
    // The camera model is taken from the little-endian Exif data, yet its byte order is not
    // reported, unlike in the RAF test.
    EXPECT_FALSE(info.isPresent(ieByteOrder));
    EXPECT_EQ(info.deviceModel(), "DiMAGE A1");

    FileInfo noWidth;
    // A width of 0 does not refuse the file; the width and the resolution are just left out.
    ASSERT_TRUE(identifyWith<FileTypeNikonNDF>(build(0, false), noWidth));
    EXPECT_FALSE(noWidth.isPresent(ieWidth));
    EXPECT_FALSE(noWidth.isPresent(ieResolution));

    FileInfo broken;
    EXPECT_FALSE(identifyWith<FileTypeNikonNDF>(build(640, true), broken));
}

TEST(CameraRawHandlersTest, KodakCommonInfo)
{
    std::vector<uint8_t> f;
    putText(f, 0, "KodakCommonInfo");
    // Width and height are the last fields written, so the file ends at byte 92 and the handler
    // must manage without anything behind them.
    putLE(f, 88, 3000, 2);
    putLE(f, 90, 2000, 2);
    FileInfo info;
    ASSERT_TRUE(identifyWith<FileTypeKodakCommonInfoRAW>(f, info));
    EXPECT_EQ(info.fileType(), ftKodakCommonInfoRAW);
    EXPECT_EQ(info.resolutionText(), "3000x2000");
    EXPECT_EQ(info.bitsPerPixel(), 24u);
    // No separate brand field is written; the signature is the only text in the file.
    EXPECT_EQ(info.deviceBrand(), "Kodak");
}

namespace {

// Entries of 16 bytes start at 12, with the position of the data first and the name at + 8. As in
// raf, at most two are written, so the count can claim more than there are.
std::vector<uint8_t> sinar(uint32_t entries, const std::string& camera)
{
    std::vector<uint8_t> f;
    putText(f, 0, "PWAD");
    putLE(f, 4, entries, 4);
    for (uint32_t i = 0; i < std::min<uint32_t>(entries, 2); ++i) {
        // Gives the positions 1000 and 1200. The camera text and the size below are written at
        // fixed offsets from 1200, the position of the META entry, and have to move with it.
        putLE(f, 12 + 16 * i, 1000 + 200 * i, 4);
        putText(f, 12 + 16 * i + 8, i == 1 ? "META" : "RAW0");
    }
    putText(f, 1200 + 20, camera);
    putLE(f, 1200 + 84, 4080, 2);
    putLE(f, 1200 + 86, 4080, 2);
    f.resize(1400, 0);
    return f;
}

} // namespace

TEST(CameraRawHandlersTest, SinarIA)
{
    FileInfo both;
    ASSERT_TRUE(identifyWith<FileTypeSinarIA>(sinar(2, "Sinar eMotion 22"), both));
    EXPECT_EQ(both.fileType(), ftIA);
    EXPECT_EQ(both.deviceBrand(), "Sinar");
    // The first word was split off as the brand. The next file has no such word in front, so its
    // whole text is the model and the brand stays absent.
    EXPECT_EQ(both.deviceModel(), "eMotion 22");
    EXPECT_EQ(both.width(), 4080u);

    FileInfo modelOnly;
    ASSERT_TRUE(identifyWith<FileTypeSinarIA>(sinar(2, "eMotion"), modelOnly));
    EXPECT_FALSE(modelOnly.isPresent(ieDeviceBrand));
    EXPECT_EQ(modelOnly.deviceModel(), "eMotion");

    FileInfo empty;
    // An empty directory still identifies the file, but there is no META entry to give a size.
    ASSERT_TRUE(identifyWith<FileTypeSinarIA>(sinar(0, "x"), empty));
    EXPECT_FALSE(empty.isPresent(ieWidth));

    FileInfo tooMany;
    // Declined for its count of 65; the same builder with 2 entries is accepted above.
    EXPECT_FALSE(identifyWith<FileTypeSinarIA>(sinar(65, "x"), tooMany));
}

namespace {

std::vector<uint8_t> phaseOne(
    bool little, const std::string& marker, uint32_t camera, const std::string& text)
{
    std::vector<uint8_t> f;
    // Only the numbers follow the byte order. The texts are written the same way in both.
    const auto put = [&](size_t at, uint32_t v) { little ? putLE(f, at, v, 4) : putBE(f, at, v, 4); };
    putText(f, 0, little ? "IIII" : "MMMM");
    putText(f, 4, marker);
    put(8, 100);
    // Without a text the fourth entry is left out, which leaves the camera number as the only
    // source for the model.
    const uint32_t entries = text.empty() ? 3 : 4;
    put(100, entries);
    const uint32_t tags[] = { 0x109, 0x10C, 0x10D, 0x301 };
    // The first three entries hold their value directly. The last holds the position of the text,
    // so 400 must match the putText call below, and its length includes the closing zero.
    const uint32_t values[] = { camera, 4000, 3000, 400 };
    for (uint32_t i = 0; i < entries; ++i) {
        put(108 + 16 * i, tags[i]);
        put(108 + 16 * i + 8, i == 3 ? uint32_t(text.size() + 1) : 4);
        put(108 + 16 * i + 12, values[i]);
    }
    putText(f, 400, text);
    f.resize(500, 0);
    return f;
}

} // namespace

TEST(CameraRawHandlersTest, PhaseOne)
{
    FileInfo byId;
    ASSERT_TRUE(identifyWith<FileTypePhaseOneRawTIF>(phaseOne(true, "IwaR", 4128, ""), byId));
    EXPECT_EQ(byId.fileType(), ftPhaseOneRawTIF);
    EXPECT_EQ(byId.deviceBrand(), "Phase One");
    // There is no model text in this file, so the name comes from the number 4128. The next file
    // has the same number and also a text, and there the text wins.
    EXPECT_EQ(byId.deviceModel(), "H20");
    EXPECT_EQ(byId.resolutionText(), "4000x3000");
    EXPECT_EQ(byId.byteOrder(), boLSB);

    FileInfo byText;
    ASSERT_TRUE(identifyWith<FileTypePhaseOneRawTIF>(phaseOne(false, "RawT", 4128, "P 45+"), byText));
    EXPECT_EQ(byText.deviceModel(), "P 45+");
    EXPECT_EQ(byText.byteOrder(), boMSB);

    FileInfo wrong;
    // All fields are valid here except the marker, which is in neither of the forms used above.
    EXPECT_FALSE(identifyWith<FileTypePhaseOneRawTIF>(phaseOne(true, "IRaw", 4128, ""), wrong));
}

TEST(CameraRawHandlersTest, KodakDC2)
{
    // The file has only 30 bytes, whatever size it states. The handler takes the size from the
    // field at 6, so 124928 is what it reports.
    const auto build = [](uint32_t size, uint16_t mark) {
        std::vector<uint8_t> f { 0x01, 0x20, 0x01, 0x00, 0x00, 0x00 };
        putLE(f, 6, size, 4);
        putLE(f, 28, mark, 2);
        return f;
    };
    FileInfo dc20;
    ASSERT_TRUE(identifyWith<FileTypeDC2>(build(124928, 0xFFFF), dc20));
    EXPECT_EQ(dc20.fileType(), ftDC2);
    // The stated size also selects the model: 124928 gives this one, while 1000 below is accepted
    // but names none.
    EXPECT_EQ(dc20.deviceModel(), "DC20");
    EXPECT_EQ(dc20.resolutionText(), "501x242");
    EXPECT_EQ(dc20.bitsPerPixel(), 8u);
    EXPECT_EQ(dc20.estimatedFileSize(), 124928u);

    FileInfo other;
    ASSERT_TRUE(identifyWith<FileTypeDC2>(build(1000, 0xFFFF), other));
    EXPECT_FALSE(other.isPresent(ieDeviceModel));

    FileInfo unmarked;
    // Differs from the first file only in the mark at 28, which shows that the mark is required.
    EXPECT_FALSE(identifyWith<FileTypeDC2>(build(124928, 0xFFFE), unmarked));
}

namespace {

// For ASCII texts only, as each high byte is written as 0. It adds the closing zero unit, which
// the property list needs to tell where a text ends.
std::vector<uint8_t> utf16(const std::string& text)
{
    std::vector<uint8_t> out;
    for (char c : text) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

struct Property {
    std::string name;
    std::string value;
};

// Header, an IMAG section with an Exif JPEG, a PROP section, the directory in the last block.
std::vector<uint8_t> x3f(
    const std::vector<Property>& properties, uint32_t directoryEntries = 2, size_t gapBeforeDirectory = 0)
{
    std::vector<uint8_t> f;
    putText(f, 0, "FOVb");
    putLE(f, 28, 2268, 4);
    putLE(f, 32, 1512, 4);
    f.resize(256, 0);
    const uint32_t imageAt = uint32_t(f.size());
    putText(f, imageAt, "SECi");
    const std::vector<uint8_t> jpeg = exifJPEG(cameraTIFF(false), 16, 16);
    f.insert(f.end(), 28, 0);
    f.insert(f.end(), jpeg.begin(), jpeg.end());
    // The lengths given in the directory cover a whole section, its header included.
    const uint32_t imageLength = uint32_t(f.size()) - imageAt;

    // The section has its count at 8, then from 24 a pair of indexes for each property, then all
    // characters.
    const uint32_t propAt = uint32_t(f.size());
    putText(f, propAt, "SECp");
    putLE(f, propAt + 8, properties.size(), 4);
    std::vector<uint8_t> characters;
    for (size_t j = 0; j < properties.size(); ++j) {
        // Indexes count 16-bit characters from the start of the text area, hence the division by
        // 2. For ISO = 200 as the first property, the name is at 0, the value at 4 after three
        // letters and a zero, and the next name at 8.
        putLE(f, propAt + 24 + 8 * j, characters.size() / 2, 4);
        const auto name = utf16(properties[j].name);
        characters.insert(characters.end(), name.begin(), name.end());
        putLE(f, propAt + 28 + 8 * j, characters.size() / 2, 4);
        const auto value = utf16(properties[j].value);
        characters.insert(characters.end(), value.begin(), value.end());
    }
    f.resize(propAt + 24 + 8 * properties.size(), 0);
    f.insert(f.end(), characters.begin(), characters.end());
    const uint32_t propLength = uint32_t(f.size()) - propAt;

    f.resize(f.size() + gapBeforeDirectory, 0);
    const size_t directory = f.size();
    putText(f, directory, "SECd");
    // The count is whatever the caller asks for, while both entries below are written regardless.
    // With 0 the sections are there but not listed.
    putLE(f, directory + 8, directoryEntries, 4);
    // Each entry takes 12 bytes: position, length and a four-character type.
    putLE(f, directory + 12, imageAt, 4);
    putLE(f, directory + 16, imageLength, 4);
    putText(f, directory + 20, "IMA2");
    putLE(f, directory + 24, propAt, 4);
    putLE(f, directory + 28, propLength, 4);
    putText(f, directory + 32, "PROP");
    // The last four bytes of the file give the position of the directory, so nothing may be
    // appended after them if the file is to be valid.
    putLE(f, directory + 36, directory, 4);
    return f;
}

} // namespace

TEST(CameraRawHandlersTest, FoveonX3F)
{
    FileInfo info;
    // The block size of 512 matters here, because the handler looks for the directory in the last
    // blocks of the view.
    ASSERT_TRUE(identifyWith<FileTypeFoveonX3F>(
        x3f({ { "CAMMANUF", "SIGMA" }, { "CAMMODEL", "SIGMA SD14" }, { "APERTURE", "2.8" },
            { "AP_DESC", "4.0" }, { "EXPTIME", "8000" }, { "ISO", "200" }, { "TIME", "0" } }),
        info, 512));
    EXPECT_EQ(info.fileType(), ftX3F);
    EXPECT_EQ(info.resolutionText(), "2268x1512");
    EXPECT_EQ(info.deviceBrand(), "SIGMA");
    EXPECT_EQ(info.deviceModel(), "SIGMA SD14");
    // AP_DESC goes before APERTURE. The last case of the table below lists the two the other way
    // round and expects the same, so their order does not decide.
    EXPECT_FLOAT_EQ(info.fNumber(), 4.0f);
    EXPECT_EQ(info.exposureTimeNumerator(), 8u);
    EXPECT_EQ(info.exposureTimeDenominator(), 1u);
    EXPECT_EQ(info.isoSpeedRatings(), 200u);
    // A TIME of 0 is a valid value and gives the first second of 1970; it is not taken as missing.
    EXPECT_EQ(info.timeStamp(), "1970:01:01 00:00:00");
    EXPECT_EQ(info.byteOrder(), boLSB); // from the preview's Exif data

    struct Exposure {
        std::vector<Property> properties;
        uint64_t numerator;
        uint64_t denominator;
    };
    // EXPTIME is in thousandths of a second and the fraction is reduced: 250 becomes 1/4, while
    // 33/1000 has no common factor and stays. A denominator of 0 in this table means that no
    // exposure time is expected.
    const Exposure exposures[] = {
        { { { "EXPTIME", "250" } }, 1, 4 },
        { { { "EXPTIME", "33" } }, 33, 1000 },
        { { { "SH_DESC", "1/125" } }, 1, 125 },
        { { { "AP_DESC", "4.0" }, { "APERTURE", "2.8" } }, 0, 0 },
    };
    for (const Exposure& e : exposures) {
        FileInfo r;
        ASSERT_TRUE(identifyWith<FileTypeFoveonX3F>(x3f(e.properties), r, 512));
        EXPECT_EQ(r.isPresent(ieExposureTime), e.denominator != 0);
        if (e.denominator != 0) {
            EXPECT_EQ(r.exposureTimeNumerator(), e.numerator);
            EXPECT_EQ(r.exposureTimeDenominator(), e.denominator);
        } else {
            EXPECT_FLOAT_EQ(r.fNumber(), 4.0f);
        }
    }
    FileInfo noSlash;
    ASSERT_TRUE(identifyWith<FileTypeFoveonX3F>(x3f({ { "SH_DESC", "2" } }), noSlash, 512));
    // SH_DESC counts only as a fraction; "2" has no slash and is ignored.
    EXPECT_FALSE(noSlash.isPresent(ieExposureTime));

    FileInfo noEntries;
    ASSERT_TRUE(identifyWith<FileTypeFoveonX3F>(x3f({}, 0), noEntries, 512));
    EXPECT_FALSE(noEntries.isPresent(ieDeviceBrand));
    // The size comes from the file header at 28 and 32, so it is there even when the directory
    // lists nothing.
    EXPECT_TRUE(noEntries.isPresent(ieResolution));

    // The directory more than two blocks before the end is not found.
    std::vector<uint8_t> far = x3f({});
    // 1536 zeros are three blocks of 512.
    far.resize(far.size() + 1536, 0);
    FileInfo none;
    EXPECT_FALSE(identifyWith<FileTypeFoveonX3F>(far, none, 512));
}

namespace {

// Positions count from the start of the heap that holds the entry, not from the start of the file.
// This lets a finished heap be placed inside another without changing its entries.
struct CRWEntry {
    uint16_t tag;
    uint32_t size;
    uint32_t position; // in the heap
};

// A heap: values, then the directory, then its position.
std::vector<uint8_t> heap(const std::vector<uint8_t>& values, const std::vector<CRWEntry>& entries)
{
    std::vector<uint8_t> h = values;
    const size_t directory = h.size();
    // The directory is a 2-byte count and 10 bytes per entry. For the five letters of a make and
    // one entry, it starts at 5, its entry at 7, and the last four bytes, from 17, hold the 5.
    putLE(h, directory, entries.size(), 2);
    for (size_t k = 0; k < entries.size(); ++k) {
        putLE(h, directory + 2 + 10 * k, entries[k].tag, 2);
        putLE(h, directory + 4 + 10 * k, entries[k].size, 4);
        putLE(h, directory + 8 + 10 * k, entries[k].position, 4);
    }
    // A heap is read from its end, so its length must be exact: the last four bytes lead to the
    // directory, and the directory to the values.
    putLE(h, h.size(), directory, 4);
    return h;
}

std::vector<uint8_t> crw(const std::vector<uint8_t>& rootHeap)
{
    // The 0x1A is the header length, 26, and must agree with the resize below, because the root
    // heap begins there. The heap runs to the end of the file.
    std::vector<uint8_t> f { 'I', 'I', 0x1A, 0, 0, 0 };
    putText(f, 6, "HEAPCCDR");
    f.resize(26, 0);
    f.insert(f.end(), rootHeap.begin(), rootHeap.end());
    return f;
}

// A record of 16-bit values in which the value with index n is at byte 2n; exposure22 is named
// after its index, at byte 44. The first three are on a scale of 32 steps per stop: an ISO of 160
// means 100 and 192 means 200.
std::vector<uint8_t> shotInfo(uint16_t iso, uint16_t aperture, uint16_t exposure, uint16_t exposure22)
{
    std::vector<uint8_t> v(68, 0);
    putLE(v, 4, iso, 2);
    putLE(v, 8, aperture, 2);
    putLE(v, 10, exposure, 2);
    putLE(v, 44, exposure22, 2);
    return v;
}

} // namespace

TEST(CameraRawHandlersTest, CanonCRW)
{
    std::vector<uint8_t> values;
    const std::string makeModel("Canon\0Canon EOS 10D\0", 20);
    values.insert(values.end(), makeModel.begin(), makeModel.end()); // 0..20
    const auto shot = shotInfo(160, 128, 224, 0);
    values.insert(values.end(), shot.begin(), shot.end()); // 20..88
    std::vector<uint8_t> sensor(26, 0);
    // The size of the sensor, followed from byte 10 by the borders left, top, right and bottom.
    // Both borders belong to the picture, so the width is 2999 - 10 + 1 = 2990 and not the 3000 of
    // the sensor.
    putLE(sensor, 2, 3000, 2);
    putLE(sensor, 4, 2000, 2);
    putLE(sensor, 10, 10, 2);
    putLE(sensor, 12, 0, 2);
    putLE(sensor, 14, 2999, 2);
    putLE(sensor, 16, 1999, 2);
    values.insert(values.end(), sensor.begin(), sensor.end()); // 88..114
    const std::string name("CRW_0001.CRW\0", 13);
    values.insert(values.end(), name.begin(), name.end()); // 114..127
    // A sub-heap with the capture time in its entry.
    const std::vector<uint8_t> sub = heap({}, { { 0x580E, 0, 0 } });
    // Fills the one byte after 127, so that the sub-heap starts at the 128 its entry states.
    values.resize(128, 0);
    values.insert(values.end(), sub.begin(), sub.end());
    // The sizes and positions repeat the ranges noted beside the inserts above; a change to one
    // value shifts all that follow it.
    const std::vector<uint8_t> root = heap(values,
        { { 0x080A, 20, 0 }, { 0x102A, 68, 20 }, { 0x1031, 26, 88 }, { 0x0816, 13, 114 },
            { 0x300A, uint32_t(sub.size()), 128 } });
    FileInfo info;
    ASSERT_TRUE(identifyWith<FileTypeCanonCRW>(crw(root), info));
    EXPECT_EQ(info.fileType(), ftCRW);
    EXPECT_EQ(info.deviceBrand(), "Canon");
    EXPECT_EQ(info.deviceModel(), "Canon EOS 10D");
    EXPECT_EQ(info.originalFileName(), "CRW_0001.CRW");
    EXPECT_EQ(info.isoSpeedRatings(), 100u);
    // 128 is four stops of 32, and the f-number grows by the square root of 2 with each: 2^(4/2) =
    // 4.
    EXPECT_FLOAT_EQ(info.fNumber(), 4.0f);
    // 224 is seven stops, 2^7 = 128, which is rounded to two digits.
    EXPECT_EQ(info.exposureTimeDenominator(), 130u);
    EXPECT_EQ(info.width(), 2990u);
    EXPECT_EQ(info.height(), 2000u);
    EXPECT_EQ(info.timeStamp(), "1970:01:01 00:00:00");

    struct Shot {
        uint16_t iso, aperture, exposure, exposure22;
        uint32_t expectedISO;
        uint64_t expectedDenominator;
    };
    // With an exposure of 0 the value at index 22 takes over, where the same 224 gives 120 and not
    // 130. With both at 0 there is no exposure time, and an aperture of 0 gives no f-number.
    const Shot shots[] = {
        { 192, 0, 0, 224, 200, 120 },
        { 128, 0, 0, 0, 50, 0 },
    };
    for (const Shot& s : shots) {
        const std::vector<uint8_t> r
            = heap(shotInfo(s.iso, s.aperture, s.exposure, s.exposure22), { { 0x102A, 68, 0 } });
        FileInfo f;
        ASSERT_TRUE(identifyWith<FileTypeCanonCRW>(crw(r), f));
        EXPECT_EQ(f.isoSpeedRatings(), s.expectedISO);
        EXPECT_FALSE(f.isPresent(ieFNumber));
        EXPECT_EQ(f.isPresent(ieExposureTime), s.expectedDenominator != 0);
        if (s.expectedDenominator != 0) {
            EXPECT_EQ(f.exposureTimeDenominator(), s.expectedDenominator);
        }
    }

    // A make without any zero byte: the whole value is the make.
    const std::vector<uint8_t> bare = heap({ 'C', 'a', 'n', 'o', 'n' }, { { 0x080A, 5, 0 } });
    FileInfo makeOnly;
    ASSERT_TRUE(identifyWith<FileTypeCanonCRW>(crw(bare), makeOnly));
    EXPECT_EQ(makeOnly.deviceBrand(), "Canon");
    EXPECT_FALSE(makeOnly.isPresent(ieDeviceModel));
}

TEST(CameraRawHandlersTest, SelfReferencingCRWHeapsEnd)
{
    // The root heap lists itself as a sub-heap, twice, and a sub-heap that lists the root.
    std::vector<uint8_t> values(16, 0);
    // Built only to learn the length. The size field has a fixed width, so the real heap below
    // comes out just as long, and its entries can state the length of the heap they are in.
    const std::vector<uint8_t> probe = heap(values, { { 0x300A, 0, 0 }, { 0x300A, 0, 0 }, { 0x2804, 0, 0 } });
    const auto rootLength = uint32_t(probe.size());
    std::vector<uint8_t> root
        = heap(values, { { 0x300A, rootLength, 0 }, { 0x300A, rootLength, 0 }, { 0x2804, rootLength, 0 } });
    FileInfo info;
    // Three entries lead back to the same heap, so without a guard the walk would never end, and a
    // limit on depth alone would still allow three times as many visits at each level.
    EXPECT_TRUE(identifyWith<FileTypeCanonCRW>(crw(root), info));
    EXPECT_EQ(info.fileType(), ftCRW);

    // A chain of nested heaps deeper than the limit: the walk stops, the file is still CRW.
    std::vector<uint8_t> deep = heap({}, { { 0x080A, 6, 0 } });
    deep.insert(deep.begin(), { 'D', 'e', 'e', 'p', 0, 0 });
    // The innermost heap: the six bytes of the make and one entry for them. Only these bytes are
    // kept from the heap made just before.
    deep = heap(std::vector<uint8_t>(deep.begin(), deep.begin() + 6), { { 0x080A, 6, 0 } });
    for (int level = 0; level < 200; ++level) {
        const auto inner = uint32_t(deep.size());
        std::vector<uint8_t> values2 = deep;
        // Each pass wraps the heap so far as the only value of a new one, at position 0, and adds
        // 16 bytes. The make ends up 200 levels down.
        deep = heap(values2, { { 0x300A, inner, 0 } });
    }
    FileInfo deepInfo;
    EXPECT_TRUE(identifyWith<FileTypeCanonCRW>(crw(deep), deepInfo));
    // The missing brand shows that the walk gave up before it reached the innermost heap.
    EXPECT_FALSE(deepInfo.isPresent(ieDeviceBrand));
}

TEST(CameraRawHandlersTest, SamplesReadAsDcrawAndExiftoolReadThem)
{
    std::map<std::string, std::map<std::string, std::string>> values;
    std::ifstream in(TiffTest::samplePath("raw_samples.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, file, name, value;
        fields >> kind >> file >> name;
        // The value is the rest of the line, so it may contain spaces; the three fields before it
        // may not.
        std::getline(fields >> std::ws, value);
        if (kind == "value")
            values[file][name] = value;
    }
    // If the list is missing or lacks this file, at() throws and the test fails instead of
    // comparing empty texts.
    const auto& crw = values.at("canon_eos10d.crw");
    FileInfo info;
    ASSERT_TRUE(
        identifyWith<FileTypeCanonCRW>(TiffTest::readSample(TiffTest::samplePath("canon_eos10d.crw")), info));
    EXPECT_EQ(info.deviceBrand(), crw.at("Make"));
    EXPECT_EQ(info.deviceModel(), crw.at("Model"));
    EXPECT_EQ(info.deviceModel(), crw.at("dcraw.Camera"));
    EXPECT_EQ(info.originalFileName(), crw.at("OriginalFileName"));
    EXPECT_EQ(info.timeStamp(), crw.at("DateTimeOriginal"));
    EXPECT_EQ(std::to_string(info.isoSpeedRatings()), crw.at("dcraw.ISOspeed"));
    EXPECT_EQ(std::to_string(info.isoSpeedRatings()), crw.at("ISO"));
    // dcraw prints the f-number to one decimal; the exposure time is rounded to two digits
    // and a power of ten (1/256 becomes 1/260).
    char aperture[16];
    std::snprintf(aperture, sizeof aperture, "f/%.1f", double(info.fNumber()));
    EXPECT_EQ(aperture, crw.at("dcraw.Aperture"));
    EXPECT_EQ(info.exposureTimeDenominator(), 260u);
    // Compares the list with a constant and not with the handler: it makes sure that the sample
    // still has the 1/256 from which the 260 above is derived.
    EXPECT_EQ("1/256.0 sec", crw.at("dcraw.Shutter"));
    EXPECT_EQ(
        info.width(), std::stoul(crw.at("SensorRightBorder")) - std::stoul(crw.at("SensorLeftBorder")) + 1);

    const auto& x3f = values.at("sigma_sd14.x3f");
    FileInfo sigma;
    ASSERT_TRUE(identifyWith<FileTypeFoveonX3F>(
        TiffTest::readSample(TiffTest::samplePath("sigma_sd14.x3f")), sigma, 512));
    EXPECT_EQ(sigma.fileType(), ftX3F);
    EXPECT_EQ(sigma.deviceBrand(), x3f.at("Make"));
    EXPECT_EQ(sigma.deviceModel(), x3f.at("Model"));
    EXPECT_EQ(sigma.timeStamp(), x3f.at("DateTimeOriginal"));
    EXPECT_EQ(std::to_string(sigma.width()), x3f.at("ImageWidth"));
    EXPECT_EQ(std::to_string(sigma.height()), x3f.at("ImageHeight"));
    EXPECT_EQ(std::to_string(sigma.isoSpeedRatings()), x3f.at("ISO"));
    EXPECT_FLOAT_EQ(sigma.fNumber(), 5.6f);
    EXPECT_EQ(sigma.exposureTimeNumerator(), 4u);
    EXPECT_EQ(sigma.exposureTimeDenominator(), 1u);
}
