// Whole scans with the built-in recognizers over images of real photos and pictures (cjpeg,
// ImageMagick, exiftool, libtiff) and raw files placed at block offsets with foreign data
// between them: every file comes back at its offset with its exact size and type, and the
// carved bytes hash like the original. A photo library from a Debian package is scanned too.
#include "contentrecognition/src/ContentAnalyzer.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/tests/ContentScanFakes.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "contentrecognition/tests/PlainView.h"
#include "contentrecognition/tests/Sha256.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace ScanFakes;

namespace {

using TestViews::PlainView;

struct Sample {
    std::string Name;
    std::string ClassSuffix;
    FileInf::EFileType Type = FileInf::ftNone;
    uint64_t Size = 0;
    std::string Sha256;
};

FileInf::EFileType typeNamed(const std::string& name)
{
    for (uint32_t code = 0; code < FileInf::ftNone; ++code) {
        if (name == FileInf::fileTypeName(FileInf::EFileType(code)))
            return FileInf::EFileType(code);
    }
    ADD_FAILURE() << "no file type " << name;
    return FileInf::ftNone;
}

/// The rows of a samples table: name, class suffix, type, size, SHA-256.
std::vector<Sample> samples(const std::string& table)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + table);
    EXPECT_TRUE(in) << table;
    std::vector<Sample> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Sample sample;
        std::string type;
        std::getline(fields, sample.Name, '\t');
        std::getline(fields, sample.ClassSuffix, '\t');
        std::getline(fields, type, '\t');
        fields >> sample.Size;
        fields.ignore(1);
        std::getline(fields, sample.Sha256, '\t');
        sample.Type = typeNamed(type);
        rows.push_back(sample);
    }
    return rows;
}

const ContentTypeDefinition& definitionOf(const std::string& classSuffix)
{
    for (const ContentTypeRegister::Entry& entry : ContentTypeRegister::instance().entries()) {
        if (entry.ClassName == "ContentRecognizer" + classSuffix)
            return *entry.Definition;
    }
    throw std::runtime_error("no content type " + classSuffix);
}

std::string carvedHash(const std::vector<uint8_t>& image, const RecognizedFile& file)
{
    std::vector<uint8_t> carved;
    for (const Utils::Extent& extent : file.FLayout)
        carved.insert(
            carved.end(), image.begin() + ptrdiff_t(extent.begin()), image.begin() + ptrdiff_t(extent.end()));
    return TestHash::sha256(carved.data(), carved.size());
}

std::vector<Found> scan(PlainView& view, std::vector<RecognizedFile>& records)
{
    ContentAnalyzer analyzer;
    return scanAll(analyzer, ContentTypeRegister::instance(), view, view.blockCount(), 0, 1, &records);
}

} // namespace

TEST(ContentScanPhotoTest, EveryPhotoAndPictureComesBackExact)
{
    std::vector<Sample> placed = samples("photo_samples.txt");
    const std::vector<Sample> raws = samples("raw_samples.txt");
    placed.insert(placed.end(), raws.begin(), raws.end());
    ASSERT_FALSE(placed.empty());

    // Each file, then a few blocks of random bytes that belong to no file.
    uint64_t blocks = 0;
    for (const Sample& sample : placed)
        blocks += (sample.Size + 511) / 512 + 3;
    ImageBuilder image(blocks + 1);
    uint64_t block = 0;
    uint32_t seed = 1;
    std::map<uint64_t, const Sample*> byOffset;
    for (const Sample& sample : placed) {
        const std::vector<uint8_t> bytes
            = ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/" + sample.Name);
        ASSERT_EQ(bytes.size(), sample.Size) << sample.Name;
        ASSERT_EQ(TestHash::sha256(bytes.data(), bytes.size()), sample.Sha256) << sample.Name;
        image.placeFile(block, bytes, sample.ClassSuffix, definitionOf(sample.ClassSuffix), sample.Type);
        byOffset[block * 512] = &sample;
        block += (sample.Size + 511) / 512;
        image.placeRandom(block, 3, seed++);
        block += 3;
    }

    PlainView view(image.bytes());
    std::vector<RecognizedFile> records;
    EXPECT_EQ(scan(view, records), image.expected());
    for (const RecognizedFile& record : records) {
        const auto sample = byOffset.find(record.FLayout.beginPos());
        ASSERT_NE(sample, byOffset.end());
        EXPECT_EQ(carvedHash(view.bytes(), record), sample->second->Sha256) << sample->second->Name;
    }
}

TEST(ContentScanPhotoTest, PhotoLibraryComesBackExact)
{
    // The wallpapers of lxde-common: JFIF photos with Exif data from a real workflow.
    const std::filesystem::path folder = "/usr/share/lxde/wallpapers";
    std::vector<std::filesystem::path> photos;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".jpg" || extension == ".jpeg")
            photos.push_back(entry.path());
    }
    if (photos.empty())
        GTEST_SKIP() << "no photos in " << folder << " (package lxde-common)";
    std::sort(photos.begin(), photos.end());

    // One after the other, each starting on a 512-byte boundary.
    std::vector<uint8_t> image;
    std::map<uint64_t, std::pair<std::string, std::string>> expected; // offset: name, hash
    for (const auto& path : photos) {
        const std::vector<uint8_t> bytes = ImageBuilder::readFile(path.string());
        expected[image.size()] = { path.filename().string(), TestHash::sha256(bytes.data(), bytes.size()) };
        image.insert(image.end(), bytes.begin(), bytes.end());
        image.resize((image.size() + 511) / 512 * 512, 0);
    }

    PlainView view(image);
    std::vector<RecognizedFile> records;
    scan(view, records);
    for (const auto& [offset, photo] : expected) {
        SCOPED_TRACE(photo.first);
        const auto found = std::find_if(records.begin(), records.end(),
            [offset = offset](const RecognizedFile& record) { return record.FLayout.beginPos() == offset; });
        ASSERT_NE(found, records.end());
        EXPECT_TRUE(found->FFileType == FileInf::ftJFIFJPEG || found->FFileType == FileInf::ftExifJPEG
            || found->FFileType == FileInf::ftGenericJPEG || found->FFileType == FileInf::ftMPO)
            << FileInf::fileTypeName(found->FFileType);
        EXPECT_EQ(carvedHash(view.bytes(), *found), photo.second);
    }
}

TEST(ContentScanPhotoTest, CameraRawComesBackExact)
{
    // A real Canon CR2 (a TIFF-based raw of several megabytes) between foreign data.
    const std::string path = "/usr/share/doc/rawtran/IMG_5952.CR2";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path << " (package rawtran-doc)";
    const std::vector<uint8_t> raw = ImageBuilder::readFile(path);
    const uint64_t rawBlocks = (raw.size() + 511) / 512;
    ImageBuilder image(rawBlocks + 8);
    image.placeRandom(0, 4, 21);
    image.placeFile(4, raw, "TaggedImageFileFormat", DefinitionTaggedImageFileFormat, FileInf::ftCR2);
    image.placeRandom(4 + rawBlocks, 4, 22);

    PlainView view(image.bytes());
    std::vector<RecognizedFile> records;
    const std::vector<Found> files = scan(view, records);
    // Pictures embedded in the raw file may be reported on their own as well.
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0], image.expected()[0]);
    EXPECT_EQ(carvedHash(view.bytes(), records[0]), TestHash::sha256(raw.data(), raw.size()));
}

// A multi-picture photo (stereo camera layout: MP index in the first picture, the second
// appended) that ends in the last 512 bytes of a 4 KiB cluster, with slack up to the boundary
// and the next photo there: the MP index, not the alignment, decides where it ends.
TEST(ContentScanPhotoTest, MultiPicturePhotoBeforeTheNextOnTheCard)
{
    std::ifstream table(std::string(TEST_DATA_DIR) + "/mpo_samples.txt");
    std::string line;
    std::vector<std::string> row;
    while (std::getline(table, line) && row.empty()) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            row.push_back(field);
    }
    ASSERT_EQ(row.size(), 7u);
    const std::vector<uint8_t> mpo = ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/" + row[0]);
    ASSERT_EQ(std::to_string(mpo.size()), row[1]);
    ASSERT_EQ(TestHash::sha256(mpo.data(), mpo.size()), row[2]);
    ASSERT_EQ(row[3], "MPO"); // exiftool's file type
    const std::vector<uint8_t> next
        = ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/exif_first_160x120.jpg");

    constexpr uint64_t Cluster = 8; // blocks of 512 bytes
    const uint64_t mpoBlocks = (mpo.size() + 511) / 512;
    const uint64_t boundary = (Cluster + mpoBlocks + Cluster - 1) / Cluster * Cluster;
    const uint64_t mpoBlock = boundary - mpoBlocks;
    ImageBuilder image(boundary + (next.size() + 511) / 512 + Cluster);
    image.placeRandom(0, mpoBlock, 11);
    image.placeFile(mpoBlock, mpo, "ExifJPEG", definitionOf("ExifJPEG"), FileInf::ftMPO);
    // Slack of a deleted file between the photo's end and the cluster boundary.
    std::mt19937 random(5);
    for (uint64_t at = mpoBlock * 512 + mpo.size(); at < boundary * 512; ++at)
        image.bytes()[at] = uint8_t(random());
    ASSERT_GT(mpoBlock * 512 + mpo.size(), boundary * 512 - 512);
    image.placeFile(boundary, next, "ExifJPEG", definitionOf("ExifJPEG"), FileInf::ftExifJPEG);
    const uint64_t afterNext = boundary + (next.size() + 511) / 512;
    image.placeRandom(afterNext, Cluster, 12);

    PlainView view(image.bytes());
    std::vector<RecognizedFile> records;
    EXPECT_EQ(scan(view, records), image.expected());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(carvedHash(view.bytes(), records[0]), row[2]);
    EXPECT_EQ(carvedHash(view.bytes(), records[1]), TestHash::sha256(next.data(), next.size()));

    // Identification of the carved photos: the MP index announces two pictures.
    const std::unique_ptr<FileInf::FileInfo> photo = FileInf::identifyBuffer(mpo.data(), mpo.size());
    EXPECT_EQ(photo->fileType(), FileInf::ftMPO);
    const std::unique_ptr<FileInf::FileInfo> second = FileInf::identifyBuffer(next.data(), next.size());
    EXPECT_EQ(second->fileType(), FileInf::ftExifJPEG);
}
