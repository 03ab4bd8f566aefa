// Redcode: a hand-made clip built from the format's layout, and the atom walk's ends.
#include "fileinf/src/R3DParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeRedcode.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

/// An R3D atom of the size, padded to the next 4096-byte boundary.
Bytes atom(uint32_t size, const Bytes& type, const char* signature = "R2")
{
    // The header takes 12 bytes: the big-endian size, the four-byte type, two zero bytes, and the
    // signature at offset 10.
    Bytes bytes = be32(size) + type + Bytes { 0, 0 } + text(signature);
    // The maximum keeps a size below 12 from cutting the header off again.
    bytes.resize(std::max<size_t>(size, bytes.size()), 0);
    // Only the padding is rounded up, the size field keeps the given value: size 300 fills 4096
    // bytes, 5000 fills 8192, and 4096 stays 4096.
    bytes.resize((bytes.size() + 4095) / 4096 * 4096, 0);
    return bytes;
}

} // namespace

TEST(R3DParserTest, HandMadeClip)
{
    const Bytes file = readSample("redcode_four_atoms.r3d");
    // The later checks compare against file.size(), so a fixture that differs from its table entry
    // stops the test here.
    ASSERT_EQ(file.size(), expected("redcode_four_atoms.r3d").number("size"));
    // With 5000 bytes behind the clip, the size has to come from the atoms and not from the end of
    // the window.
    const auto parsed = parseAs<R3DParser>(file + junk(5000));
    ASSERT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FParser->fileSize(), file.size());
    EXPECT_EQ(parsed.FParser->fileType(), ftR3D);

    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeRedcode handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftR3D);
    EXPECT_EQ(info.fileSize(), file.size());
    // Here no handler is named: the general identification has to arrive at Redcode by itself.
    EXPECT_EQ(identifyView(view, file.size())->fileType(), ftR3D);
}

TEST(R3DParserTest, AtomWalk)
{
    // Padded, these take 4096 + 8192 + 4096 = 16384 bytes.
    const Bytes threeAtoms = atom(300, text("RED2")) + atom(5000, text("REDV")) + atom(100, text("REOB"));
    struct Case {
        const char* FWhat;
        Bytes FData;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    // A refused first atom fails the parse with size 0. A refused later atom only ends the walk,
    // and the size is then the padded end of the last accepted atom, such as 4096 + 8192 = 12288.
    const Case cases[] = {
        { "an unlisted atom among listed ones", threeAtoms + repeat(4096, 0), psComplete, 16384 },
        { "atoms filling the window", threeAtoms, psComplete, 16384 },
        // An atom's size must stay below the bytes left in the window.
        { "an atom as long as the bytes left",
            atom(300, text("RED2")) + atom(5000, text("REDV")) + atom(4096, text("REOB")), psComplete,
            12288 },
        { "unlisted types with a digit or a low byte",
            atom(300, text("RED2")) + atom(100, text("RABC")) + atom(100, text("RAB9"))
                + atom(100, Bytes { 'R', 'A', 'B', 3 }) + repeat(16, 0),
            psComplete, 16384 },
        { "a type outside the pattern", atom(300, text("RED2")) + atom(100, text("Rabc")) + repeat(16, 0),
            psComplete, 4096 },
        { "a wrong signature", atom(300, text("RED2")) + atom(100, text("RDI\x01"), "R3") + repeat(16, 0),
            psComplete, 4096 },
        // An atom of size 0 would hold the walk where it is.
        { "an atom of size 0",
            atom(300, text("RED2")) + be32(0) + text("REOB") + Bytes { 0, 0, 'R', '2' } + repeat(4096, 0),
            psComplete, 4096 },
        { "a first atom of 4096 bytes", atom(4096, text("RED2")) + repeat(16, 0), psFailed, 0 },
        { "a first atom of another type", atom(300, text("RDI\x01")) + repeat(16, 0), psFailed, 0 },
        { "a first atom that does not fit", atom(300, text("RED2")), psComplete, 4096 },
        { "too short", Bytes(15, 0), psFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const auto parsed = parseAs<R3DParser>(c.FData);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        // Checked for failed parses too, which have to report 0.
        EXPECT_EQ(parsed.FParser->fileSize(), c.FSize);
    }
    // With pfFileSize alone the walk still gives the full size, but the type stays ftNone.
    const auto sizeOnly = parseAs<R3DParser>(threeAtoms + repeat(16, 0), pfFileSize);
    EXPECT_EQ(sizeOnly.FParser->fileSize(), 16384u);
    EXPECT_EQ(sizeOnly.FParser->fileType(), ftNone);
}
