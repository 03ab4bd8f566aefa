// Transport-stream identification: ffmpeg's 188- and 192-byte streams, and built streams for
// the sync-byte rules.
#include "fileinf/src/FileTypeMTS.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

/// Counts the reads, so that a decline can be shown to need only the first bytes.
bool identifyBytes(const Bytes& bytes, uint64_t* reads = nullptr)
{
    TestViews::MemoryDataView view(bytes, 1, uint32_t(std::max<size_t>(bytes.size(), 1)));
    FileInfo info;
    FileTypeMTS handler(view, bytes.size(), info);
    bool accepted = false;
    try {
        accepted = handler.identify();
    } catch (const Utils::DataAccessError&) {
        accepted = false;
    }
    // Also filled in when the handler threw, since the exception has been caught by then.
    if (reads)
        *reads = view.reads();
    // Each call also checks that the type is set exactly when the handler accepts.
    EXPECT_EQ(accepted, info.fileType() == ftMTS);
    return accepted;
}

// Sync bytes lie at i * packetSize + prefix, so 192 with a prefix of 4 gives 4, 196, 388. The
// fillers 0x11 and 0x22 differ from 0x47, so no other spacing can match by chance. packetSize must
// exceed prefix, or the last repeat count wraps.
Bytes stream(size_t packets, size_t packetSize, size_t prefix)
{
    Bytes bytes;
    for (size_t i = 0; i < packets; ++i) {
        bytes = bytes + repeat(prefix, 0x11) + Bytes { 0x47 } + repeat(packetSize - prefix - 1, 0x22);
    }
    return bytes;
}

} // namespace

TEST(FileTypeMTSTest, FfmpegStreamsAreIdentified)
{
    for (const char* name : { "ts_188.ts", "ts_192.m2ts" }) {
        SCOPED_TRACE(name);
        const Bytes file = readSample(name);
        ASSERT_EQ(file.size(), expected(name).number("size"));
        ASSERT_EQ(expected(name).text("format"), "mpegts");
        TestViews::MemoryDataView view(file, 512, 65536);
        const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
        EXPECT_EQ(info->fileType(), ftMTS);
        // No size is estimated, so the element must be absent, not 0.
        EXPECT_FALSE(info->isPresent(ieEstimatedFileSize));
    }
}

TEST(FileTypeMTSTest, SyncBytesAtAFixedSpacing)
{
    EXPECT_TRUE(identifyBytes(stream(200, 188, 0)));
    EXPECT_TRUE(identifyBytes(stream(200, 192, 4)));
    EXPECT_TRUE(identifyBytes(stream(200, 204, 0))); // with Reed-Solomon bytes
    EXPECT_TRUE(identifyBytes(stream(200, 207, 0)));
    // The sync bytes are just as regular here; the spacing alone, one more than the 207 accepted
    // above, causes the decline.
    EXPECT_FALSE(identifyBytes(stream(200, 208, 0)));

    // 199 packets and the first byte of the 200th are enough.
    const Bytes exact = stream(200, 188, 0);
    // The cut keeps 199 * 188 + 1 = 37413 bytes, the last being the 200th sync byte at 37412. One
    // byte less leaves 199 sync bytes and is declined.
    EXPECT_TRUE(identifyBytes(Bytes(exact.begin(), exact.begin() + 199 * 188 + 1)));
    EXPECT_FALSE(identifyBytes(Bytes(exact.begin(), exact.begin() + 199 * 188)));

    Bytes broken = stream(300, 188, 0);
    // Packet 150 is among the 200 checked, so one wrong byte there is enough to decline.
    broken[150 * 188] = 0x48;
    EXPECT_FALSE(identifyBytes(broken));
    // Repaired first, so that the later damage is tested by itself.
    broken[150 * 188] = 0x47;
    broken[250 * 188] = 0x48; // past the packets checked
    EXPECT_TRUE(identifyBytes(broken));
}

TEST(FileTypeMTSTest, NoSyncByteAtZeroOrFourDeclinesAtOnce)
{
    Bytes other = stream(200, 188, 0);
    // Byte 4 is already the filler 0x22, so neither possible start holds a sync byte.
    other[0] = 0x46;
    uint64_t reads = 0;
    EXPECT_FALSE(identifyBytes(other, &reads));
    // Two reads in all show that no packet spacing was tried.
    EXPECT_EQ(reads, 2u);
}
