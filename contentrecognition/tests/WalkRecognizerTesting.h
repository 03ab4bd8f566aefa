// Test helpers of the recognizers that size files by their own format walk: one recognizer run
// over given bytes, the committed samples with the sizes and types their tools gave, and a
// whole scan of a built image with the built-in content types.
#pragma once

#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentTypeRegister.h"
#include "contentrecognition/tests/ContentScanFakes.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace WalkTesting {

/// What one recognizer made of a candidate.
struct Outcome {
    bool Threw = false; // a DataAccessError came out
    uint64_t Size = 0; // 0: no result
    FileInf::EFileType Type = FileInf::ftUnknown;

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
    {
        if (outcome.Threw)
            return out << "{DataAccessError}";
        if (outcome.Size == 0)
            return out << "{no result}";
        return out << "{" << outcome.Size << " " << FileInf::fileTypeName(outcome.Type) << "}";
    }
};

inline Outcome none() { return Outcome {}; }
inline Outcome threw() { return Outcome { true, 0, FileInf::ftUnknown }; }
inline Outcome file(uint64_t size, FileInf::EFileType type) { return Outcome { false, size, type }; }

/// Runs the recognizer over the view as a candidate at its offset 0.
template <class Recognizer> Outcome analyzeView(Utils::DataView& view)
{
    Recognizer recognizer(&view);
    Outcome outcome;
    try {
        EXPECT_EQ(recognizer.analyzeResult(), ErrorCodes::resOK);
    } catch (const Utils::DataAccessError&) {
        outcome.Threw = true;
    }
    EXPECT_LE(recognizer.results().size(), 1u);
    if (!recognizer.results().empty()) {
        EXPECT_FALSE(outcome.Threw) << "a result before the walk was complete";
        outcome.Size = recognizer.results().front().Layout.sum();
        outcome.Type = recognizer.results().front().FileType;
        EXPECT_EQ(recognizer.results().front().Layout.beginPos(), 0u);
        EXPECT_TRUE(recognizer.results().front().NameHint.empty());
    }
    return outcome;
}

/// Runs the recognizer over exactly these bytes: the data ends where they end.
template <class Recognizer> Outcome analyzeBytes(const std::vector<uint8_t>& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, 1 << 20);
    return analyzeView<Recognizer>(view);
}

inline std::vector<uint8_t> sample(const std::string& name)
{
    return ScanFakes::ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/" + name);
}

/// A committed sample with the size and file type written down when it was made.
struct Sample {
    std::string Name;
    uint64_t Size = 0;
    std::string FileType;
};

inline std::map<std::string, Sample> samples()
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/ownwalk_samples.tsv");
    std::map<std::string, Sample> result;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Sample entry;
        std::string size;
        std::getline(fields, entry.Name, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, entry.FileType, '\t');
        entry.Size = std::stoull(size);
        result[entry.Name] = entry;
    }
    return result;
}

/// A whole scan of the image with the built-in content types, overlap off as the recovery
/// engine runs it; every carved file must equal the bytes placed for it.
inline void expectScanFindsPlacedFiles(ScanFakes::ImageBuilder& image,
    const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& placed, uint32_t blockSize = 512)
{
    TestViews::MemoryDataView view(image.bytes(), blockSize, 1 << 20);
    ContentRecognition::ContentAnalyzer analyzer;
    ASSERT_EQ(analyzer.setOverlapping(false), ErrorCodes::resOK);
    std::vector<ContentRecognition::RecognizedFile> records;
    const auto& types = ContentRecognition::ContentTypeRegister::instance();
    const std::vector<ScanFakes::Found> files
        = ScanFakes::scanAll(analyzer, types, view, view.blockCount(), 0, 1, &records);
    EXPECT_EQ(files, image.expected());
    ASSERT_EQ(records.size(), placed.size());
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto& [offset, bytes] = placed[i];
        std::vector<uint8_t> carved;
        for (const Utils::Extent& extent : records[i].FLayout)
            carved.insert(carved.end(), image.bytes().begin() + ptrdiff_t(extent.begin()),
                image.bytes().begin() + ptrdiff_t(extent.end()));
        EXPECT_EQ(records[i].FLayout.beginPos(), offset) << i;
        EXPECT_TRUE(carved == bytes) << "file " << i << " at " << offset;
    }
}

/// An image of samples for the scan tests: each sample placed on the next free block and
/// followed by three blocks of random data, then the whole scan checked against them.
class SampleImage {
public:
    SampleImage(uint64_t blocks, uint64_t firstBlock, uint32_t seed)
        : FImage(blocks)
        , FBlock(firstBlock)
        , FSeed(seed)
    {
    }

    void put(const char* name, const ContentRecognition::ContentTypeDefinition& definition,
        const char* suffix, FileInf::EFileType type)
    {
        const std::vector<uint8_t> bytes = sample(name);
        FImage.placeFile(FBlock, bytes, suffix, definition, type);
        FPlaced.emplace_back(FBlock * 512, bytes);
        FBlock += (bytes.size() + 511) / 512;
        FImage.placeRandom(FBlock, 3, FSeed++);
        FBlock += 3;
    }
    /// The first block after the last sample's random data.
    uint64_t nextBlock() const { return FBlock; }
    void expectScanFindsEveryFile() { expectScanFindsPlacedFiles(FImage, FPlaced); }

private:
    ScanFakes::ImageBuilder FImage;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> FPlaced;
    uint64_t FBlock;
    uint32_t FSeed;
};

} // namespace WalkTesting
