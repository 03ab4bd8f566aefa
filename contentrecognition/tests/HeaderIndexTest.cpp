// The header index: candidate order by priority, pattern length, type order and trie before
// offset patterns; masking of inactive types; the window the active types need.
#include "contentrecognition/src/HeaderIndex.h"

#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/src/ContentTypeRegisterEntries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

using Matches = std::vector<std::pair<uint32_t, uint32_t>>; // type index, pattern index

// Value initialisation leaves the unused pattern slots zeroed, and the position of a pattern in
// the vector becomes the pattern index the tests expect. Nothing checks sizes here: a caller must
// not pass more patterns than the definition has slots, or a pattern longer than its byte array.
ContentTypeDefinition makeDefinition(uint8_t priority, std::vector<std::pair<uint32_t, std::string>> patterns,
    EValidationMethod validation = vmHeaderMatch)
{
    ContentTypeDefinition definition {};
    definition.Priority = priority;
    definition.ValidationMethod = validation;
    for (size_t i = 0; i < patterns.size(); ++i) {
        definition.HeaderPatterns[i].Offset = patterns[i].first;
        definition.HeaderPatterns[i].Length = uint8_t(patterns[i].second.size());
        std::memcpy(definition.HeaderPatterns[i].Bytes, patterns[i].second.data(), patterns[i].second.size());
    }
    return definition;
}

// Keeps the index together with its mask and buffers. The definitions are held as pointers, so
// they must outlive this object, and their order in the vector gives the type indices in the
// expected matches. Each type starts active.
struct Index {
    explicit Index(std::vector<const ContentTypeDefinition*> definitions)
        : FDefinitions(std::move(definitions))
    {
        // Build from the member, since the parameter was already moved from in the initialiser
        // list.
        FIndex.build(FDefinitions);
        FActive.resize(uint32_t(FDefinitions.size()));
        for (uint32_t i = 0; i < FDefinitions.size(); ++i)
            FActive.set(i, true);
    }

    // The scratch and output buffers are reused from call to call. The tests compare complete
    // lists after repeated calls, so a match left over from an earlier window would fail them.
    Matches collect(const std::string& window)
    {
        FIndex.collect(reinterpret_cast<const uint8_t*>(window.data()), uint32_t(window.size()), FActive,
            FScratch, FOut);
        Matches matches;
        for (const HeaderIndex::Match& match : FOut)
            matches.emplace_back(match.TypeIndex, match.PatternIndex);
        return matches;
    }

    std::vector<const ContentTypeDefinition*> FDefinitions;
    HeaderIndex FIndex;
    TypeMask FActive;
    std::vector<HeaderIndex::Match> FScratch, FOut;
};

// The order of the register entries fixes the type indices, so literals such as 53 or 82 in the
// tests below must change when an entry is inserted before them.
std::vector<const ContentTypeDefinition*> builtInDefinitions()
{
    std::vector<const ContentTypeDefinition*> definitions;
    for (const ContentTypeRegisterEntry& entry : builtInContentTypeEntries())
        definitions.push_back(entry.definition);
    return definitions;
}

// Pads with zero bytes up to the length. The head must not be longer than that, or the subtraction
// wraps around and append throws.
std::string window(std::string head, size_t length = 32) { return head.append(length - head.size(), '\0'); }

} // namespace

TEST(HeaderIndexTest, EqualPrioritiesTryShorterPatternsThenLowerTypesFirst)
{
    const auto longer = makeDefinition(100, { { 0, "ABC" } });
    const auto shorter = makeDefinition(100, { { 0, "AB" } });
    const auto sameLength = makeDefinition(100, { { 0, "AB" } });
    const auto earlier = makeDefinition(90, { { 0, "ABCD" } });
    // Type 3 leads by its priority of 90. Among those at 100, types 1 and 2 with two bytes precede
    // type 0 with three, and their tie goes to the lower index.
    Index index({ &longer, &shorter, &sameLength, &earlier });
    EXPECT_EQ(index.collect(window("ABCD")), (Matches { { 3, 0 }, { 1, 0 }, { 2, 0 }, { 0, 0 } }));
    EXPECT_EQ(index.collect(window("ABX")), (Matches { { 1, 0 }, { 2, 0 } }));
    EXPECT_TRUE(index.collect(window("XABC")).empty());
}

TEST(HeaderIndexTest, TrieMatchComesBeforeAnOffsetMatchOfEqualPriority)
{
    const auto atFour = makeDefinition(100, { { 4, "moov" } });
    const auto atZero = makeDefinition(100, { { 0, "xx" } });
    const auto later = makeDefinition(120, { { 0, "x" } });
    const auto first = makeDefinition(50, { { 4, "mo" } });
    Index index({ &atFour, &atZero, &later, &first });
    // The explicit length of 8 keeps the embedded zero bytes, which would otherwise end the string
    // after "xx".
    EXPECT_EQ(index.collect(window(std::string("xx\0\0moov", 8), 32)),
        (Matches { { 3, 0 }, { 1, 0 }, { 0, 0 }, { 2, 0 } }));
    EXPECT_EQ(index.collect(window(std::string("yy\0\0moov", 8), 32)), (Matches { { 3, 0 }, { 0, 0 } }));
}

TEST(HeaderIndexTest, InactiveTypesAreLeftOutAndTheOthersKeepTheirOrder)
{
    const auto a = makeDefinition(100, { { 0, "AB" } });
    const auto b = makeDefinition(100, { { 0, "A" }, { 2, "C" } });
    const auto c = makeDefinition(100, { { 0, "A" } });
    const auto unknownMethod = makeDefinition(10, { { 0, "A" } }, EValidationMethod(7));
    Index index({ &a, &b, &c, &unknownMethod });
    // Type 1 appears twice, once per pattern. Its one-byte "C" at offset 2 comes last although
    // "AB" is longer, so at equal priority the trie goes before pattern length. Type 3 would lead
    // with priority 10, but its validation method keeps it out even though its mask bit is set.
    EXPECT_EQ(index.collect(window("ABC")), (Matches { { 1, 0 }, { 2, 0 }, { 0, 0 }, { 1, 1 } }));
    index.FActive.set(1, false);
    EXPECT_EQ(index.collect(window("ABC")), (Matches { { 2, 0 }, { 0, 0 } }));
    index.FActive.set(1, true);
    index.FActive.set(2, false);
    EXPECT_EQ(index.collect(window("ABC")), (Matches { { 1, 0 }, { 0, 0 }, { 1, 1 } }));
}

TEST(HeaderIndexTest, WindowLengthFollowsTheActiveOffsetPatterns)
{
    const auto builtIn = builtInDefinitions();
    Index index(builtIn);
    // The tar pattern sets this figure: five bytes at offset 257 end at 262.
    EXPECT_EQ(index.FIndex.windowLength(index.FActive), 262u);
    index.FActive.set(53, false); // Tape Archive
    EXPECT_EQ(index.FIndex.windowLength(index.FActive), 32u);
}

TEST(HeaderIndexTest, JpegHeaderOfTheBuiltInTableGivesFiveCandidatesInOrder)
{
    Index index(builtInDefinitions());
    // Type 28 comes before type 14 because its pattern is shorter; the index only decides between
    // equal lengths.
    const Matches matches = index.collect(window("\xFF\xD8\xFF\xE0", 262));
    // JFIF JPEG (200), then at 250: AAC and MP3 (pattern FF), Exif and Generic JPEG (FF D8 FF).
    EXPECT_EQ(matches, (Matches { { 21, 0 }, { 1, 0 }, { 28, 0 }, { 14, 0 }, { 18, 0 } }));
}

TEST(HeaderIndexTest, BuiltInOffsetPatternsMatchWhereTheyLie)
{
    Index index(builtInDefinitions());
    std::string tar = window("member.txt", 262);
    // "ustar" fills bytes 257 to 261, the last five of the window, so a bounds test that is off by
    // one would lose the match.
    tar.replace(257, 5, "ustar");
    EXPECT_EQ(index.collect(tar), (Matches { { 53, 0 } }));
    // A transport stream packet at 0 and another at 4: the type is a candidate twice.
    EXPECT_EQ(index.collect(window("G\x40\x11\x10G", 262)), (Matches { { 29, 0 }, { 29, 1 } }));
    // The literal is split because "f" is a hex digit and would be taken into the \x18 escape.
    EXPECT_EQ(index.collect(window(std::string("\0\0\0\x18"
                                               "ftypmp42",
                                       12),
                  262)),
        (Matches { { 43, 2 } }));
    // Too short a window holds no offset pattern.
    EXPECT_TRUE(index
                    .collect(std::string("\0\0\0\x18"
                                         "ftyp",
                        7))
                    .empty());
}

TEST(HeaderIndexTest, ThirtyTwoBytePatternsMatchWhole)
{
    Index index(builtInDefinitions());
    // The text is exactly 32 characters, so the window adds no padding. The second text differs in
    // its last byte only, which shows that the comparison runs to the end of the pattern.
    EXPECT_EQ(index.collect(window("COREL PhotoPaint8 Tone Curve Fil")), (Matches { { 82, 0 } }));
    EXPECT_TRUE(index.collect(window("COREL PhotoPaint8 Tone Curve FiX")).empty());
}
