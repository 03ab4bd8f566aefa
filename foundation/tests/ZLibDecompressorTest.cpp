// Compress::ZLibDecompressor on streams that python3's zlib module writes: whole, one byte
// at a time, truncated, corrupt, followed by other data, and under an output cap.
#include "foundation/src/Compress/ZLibDecompressor.h"

#include "foundation/src/Utils/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Compress::ZLibDecompressor;
using ErrorCodes::resInternalError;
using ErrorCodes::resInvalidParameter;
using ErrorCodes::resOK;
using ErrorCodes::resOutOfBounds;

namespace {
// Runs a python3 program and answers its standard output; empty optional when python3
// cannot run.
bool python(const std::string& program, std::string& output, const std::string& input = {})
{
    Utils::Process process;
    process.setProgram("/usr/bin/env");
    process.setArguments({ "python3", "-c", program });
    if (!process.start())
        return false;
    if (!input.empty() && !process.writeInput(input))
        return false;
    // Ends the child's standard input even when nothing was written, so a program that reads it
    // sees the end and can exit.
    process.closeInput();
    process.waitForExit();
    output.assign(process.output().size(), '\0');
    process.output().read(output.data(), output.size());
    return process.exitCode() == 0;
}

// The payloads, built the same way in C++ and in python.
const char* const PayloadPython
    = "def payload(kind):\n"
      "    if kind == 'empty': return b''\n"
      "    if kind == 'text': return b'The quick brown fox jumps over the lazy dog.\\n' * 3\n"
      "    if kind == 'mixed': return bytes((i * 7 + (i >> 9)) % 251 for i in range(300000))\n"
      "    if kind == 'zeros': return bytes(10 << 20)\n";

// Must give the same bytes as the python function above, since the tests compare decompressed
// output with it. "empty" has no branch of its own and falls through to the empty string, as does
// an unknown kind.
std::string payload(const std::string& kind)
{
    if (kind == "text") {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += "The quick brown fox jumps over the lazy dog.\n";
        return text;
    }
    if (kind == "mixed") {
        std::string bytes(300000, '\0');
        // The pattern has a period of 251 and moves on by one every 512 bytes: i = 512 gives 3585
        // % 251 = 71, where 3584 alone would give 70. The sum stays below 251, so it fits a byte.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + (i >> 9)) % 251);
        return bytes;
    }
    if (kind == "zeros")
        return std::string(10 << 20, '\0');
    return {};
}

// Python builds the payload itself, so only its name and the level are passed. An empty answer can
// only mean that python3 failed, because even the empty payload compresses to a header, a block
// and a checksum.
std::string compressed(const std::string& kind, int level)
{
    std::string output;
    if (!python(std::string(PayloadPython)
                + "import sys, zlib\nsys.stdout.buffer.write(zlib.compress(payload('" + kind + "'), "
                + std::to_string(level) + "))\n",
            output))
        return {};
    return output;
}

// Reads with a request 100 bytes beyond what is queued, so read must stop at available(), and then
// checks that nothing is left behind.
std::string readAll(ZLibDecompressor& decompressor)
{
    std::string text(decompressor.available(), '\0');
    uint64_t count = 0;
    EXPECT_EQ(decompressor.read(text.data(), text.size() + 100, count), resOK);
    text.resize(count);
    EXPECT_EQ(decompressor.available(), 0u);
    return text;
}

struct StreamCase {
    const char* kind;
    int level;
};

// googletest finds this by argument-dependent lookup and prints a case as, say, "mixed9" instead
// of its raw bytes, so it must stay in the namespace of StreamCase.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.kind << c.level; }

const StreamCase StreamCases[] = {
    { "empty", 9 }, { "text", 9 }, { "text", 0 }, // stored blocks only
    { "mixed", 1 }, { "mixed", 9 }, { "zeros", 9 }, // about a thousand output bytes for each input byte
};

class ZLibDecompressorStreamTest : public testing::TestWithParam<StreamCase> { };
} // namespace

TEST_P(ZLibDecompressorStreamTest, WholeAndByteByByteGiveThePayload)
{
    const std::string data = compressed(GetParam().kind, GetParam().level);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    const std::string expected = payload(GetParam().kind);

    ZLibDecompressor whole;
    EXPECT_EQ(whole.write(data.data(), data.size()), resOK);
    EXPECT_TRUE(whole.finished());
    // Nothing may stay queued: the checksum at the end belongs to the stream and is consumed with
    // it.
    EXPECT_EQ(whole.pendingInput(), 0u);
    EXPECT_EQ(whole.totalOutput(), expected.size());
    EXPECT_TRUE(readAll(whole) == expected);

    ZLibDecompressor bytewise;
    std::string output;
    for (size_t i = 0; i < data.size(); ++i) {
        // Checked before each byte, so the end may be reported only after the last checksum byte
        // has gone in.
        ASSERT_FALSE(bytewise.finished()) << "ended early at " << i;
        ASSERT_EQ(bytewise.write(&data[i], 1), resOK);
        // Draining only above 64 KiB lets output pile up over many writes and still empties the
        // queue now and then. The last byte forces a final drain, or the remainder would be lost.
        if (bytewise.available() > 65536 || i + 1 == data.size())
            output += readAll(bytewise);
    }
    EXPECT_TRUE(bytewise.finished());
    EXPECT_TRUE(output == expected);
}

// Test names must be unique and alphanumeric; the level keeps "text9" and "text0" apart.
INSTANTIATE_TEST_SUITE_P(Streams, ZLibDecompressorStreamTest, testing::ValuesIn(StreamCases),
    [](const auto& info) { return std::string(info.param.kind) + std::to_string(info.param.level); });

TEST(ZLibDecompressorTest, AllOutputComesOutWithoutFurtherInput)
{
    // Everything but the checksum: all the data is there, so all of it must come out,
    // although inflate consumes the input long before it has written the output.
    const std::string data = compressed("zeros", 9);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    ZLibDecompressor decompressor;
    // A zlib stream ends in a 4-byte Adler-32 checksum, which is held back here and fed alone
    // below.
    EXPECT_EQ(decompressor.write(data.data(), data.size() - 4), resOK);
    EXPECT_EQ(decompressor.totalOutput(), 10u << 20);
    EXPECT_FALSE(decompressor.finished());
    EXPECT_EQ(decompressor.write(data.data() + data.size() - 4, 4), resOK);
    EXPECT_TRUE(decompressor.finished());
}

TEST(ZLibDecompressorTest, DataAfterTheStreamStaysQueued)
{
    std::string data = compressed("text", 9);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    const size_t streamSize = data.size();
    data += "TRAILING";
    ZLibDecompressor decompressor;
    EXPECT_EQ(decompressor.write(data.data(), data.size()), resOK);
    EXPECT_TRUE(decompressor.finished());
    // The 8 bytes of "TRAILING" are not touched; a write after the end still answers resOK and
    // only adds to the queue, hence 12 after "more".
    EXPECT_EQ(decompressor.pendingInput(), 8u);
    EXPECT_EQ(decompressor.write("more", 4), resOK);
    EXPECT_EQ(decompressor.pendingInput(), 12u);
    EXPECT_EQ(readAll(decompressor), payload("text"));
    // The stream's end is where the caller stops: fed + pending tells where it was.
    EXPECT_EQ(data.size() + 4 - decompressor.pendingInput(), streamSize);
}

TEST(ZLibDecompressorTest, TruncatedStreamGivesAPrefixAndNoEnd)
{
    const std::string data = compressed("mixed", 9);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    const std::string expected = payload("mixed");
    // The cuts fall inside the two-byte zlib header, right after it, in the middle of the data,
    // and one byte short of the full checksum.
    for (size_t cut : { size_t(1), size_t(2), data.size() / 3, data.size() - 1 }) {
        ZLibDecompressor decompressor;
        EXPECT_EQ(decompressor.write(data.data(), cut), resOK) << cut;
        // finish() does not report the missing end; only finished() tells a truncated stream from
        // a whole one.
        EXPECT_EQ(decompressor.finish(), resOK);
        EXPECT_FALSE(decompressor.finished());
        const std::string output = readAll(decompressor);
        // Compares only as many bytes as came out, so no output at all also counts as a prefix.
        EXPECT_TRUE(expected.compare(0, output.size(), output) == 0) << cut;
    }
}

TEST(ZLibDecompressorTest, CorruptStreamsMakeTheObjectUnusable)
{
    const std::string data = compressed("mixed", 9);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    struct Corruption {
        const char* name;
        size_t offset;
        char value;
    };
    // Each entry breaks another check. The two header bytes, read as a big-endian number, must be
    // a multiple of 31, which flipping the lowest bit spoils. The low four bits of byte 0 name the
    // method, 8 for deflate, and 0x77 makes them 7. Byte 2 starts the first block, with its type
    // in bits 1 and 2.
    const Corruption corruptions[] = {
        { "HeaderCheck", 1, static_cast<char>(data[1] ^ 0x01) }, { "Method", 0, static_cast<char>(0x77) },
        { "Checksum", data.size() - 1, static_cast<char>(data.back() ^ 0x40) },
        { "BlockType", 2, static_cast<char>(data[2] | 0x06) }, // reserved block type 3
    };
    for (const Corruption& corruption : corruptions) {
        std::string bad = data;
        bad[corruption.offset] = corruption.value;
        ZLibDecompressor decompressor;
        ErrorCodes::EResult result = resOK;
        // Stops at the first failing piece so that result keeps its code: a bad header fails in
        // the first piece, a bad checksum only in the last. Writing on would replace it with
        // resInternalError.
        for (size_t i = 0; i < bad.size() && result == resOK; i += 1000)
            result = decompressor.write(bad.data() + i, std::min<size_t>(1000, bad.size() - i));
        EXPECT_EQ(result, resInvalidParameter) << corruption.name;
        EXPECT_FALSE(decompressor.usable());
        char buffer[16];
        uint64_t count = 99;
        EXPECT_EQ(decompressor.read(buffer, sizeof buffer, count), resInternalError) << corruption.name;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(decompressor.write("x", 1), resInternalError);
        EXPECT_EQ(decompressor.flush(), resInternalError);
        // discard still answers resOK on an unusable object, also for far more bytes than are
        // queued.
        EXPECT_EQ(decompressor.discard(1000000000), resOK);
        EXPECT_EQ(decompressor.available(), 0u);
    }
}

TEST(ZLibDecompressorTest, OutputLimitStopsADecompressionBomb)
{
    const std::string data = compressed("zeros", 9);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    ZLibDecompressor capped;
    capped.setOutputLimit(1 << 20);
    // The write fails once the cap is reached, but the 1 MiB produced up to then stays queued and
    // readable, unlike after corrupt input.
    EXPECT_EQ(capped.write(data.data(), data.size()), resOutOfBounds);
    EXPECT_EQ(capped.totalOutput(), 1u << 20);
    EXPECT_EQ(capped.available(), 1u << 20);
    EXPECT_FALSE(capped.finished());
    // The object stays at its cap: later writes give the same code, not resInternalError.
    EXPECT_EQ(capped.write("x", 1), resOutOfBounds);
    EXPECT_EQ(readAll(capped), std::string(1 << 20, '\0'));

    // A cap of exactly the stream's output lets it end, also when fed byte by byte.
    ZLibDecompressor exact;
    exact.setOutputLimit(10 << 20);
    // When the output reaches the cap, the end of the last block and the checksum may still be to
    // come; these writes must not fail, as they add no output.
    for (char byte : data)
        ASSERT_EQ(exact.write(&byte, 1), resOK);
    EXPECT_TRUE(exact.finished());
    EXPECT_EQ(exact.totalOutput(), 10u << 20);
}

TEST(ZLibDecompressorTest, DiscardDropsFromTheFront)
{
    const std::string data = compressed("text", 9);
    if (data.empty())
        GTEST_SKIP() << "python3 is not available";
    ZLibDecompressor decompressor;
    EXPECT_EQ(decompressor.write(data.data(), data.size()), resOK);
    // Drops "The ", so reading goes on at "quick".
    EXPECT_EQ(decompressor.discard(4), resOK);
    EXPECT_EQ(readAll(decompressor), payload("text").substr(4));
    EXPECT_EQ(decompressor.write(data.data(), 0), resOK);
    ZLibDecompressor again;
    EXPECT_EQ(again.write(data.data(), data.size()), resOK);
    // The payload is only 135 bytes long; discarding more than that empties the queue and is no
    // error.
    EXPECT_EQ(again.discard(100000), resOK);
    EXPECT_EQ(again.available(), 0u);
}

TEST(ZLibDecompressorTest, RawFormatTakesBareDeflateData)
{
    // What a ZIP member holds: deflate data without zlib's header and checksum, and the
    // descriptor or next header right after it.
    std::string raw;
    // Negative window bits make zlib write bare deflate data, here with a 32 KiB window.
    if (!python(std::string(PayloadPython)
                + "import sys, zlib\nc = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                  "sys.stdout.buffer.write(c.compress(payload('mixed')) + c.flush())\n",
            raw)
        || raw.empty())
        GTEST_SKIP() << "python3 is not available";
    // The appended text has no zero byte, so all four characters are added and must show up as
    // pending input, although no checksum marks the end of the deflate data.
    std::string data = raw + "PK\x07\x08";
    ZLibDecompressor decompressor(ZLibDecompressor::zfRaw);
    EXPECT_EQ(decompressor.write(data.data(), data.size()), resOK);
    EXPECT_TRUE(decompressor.finished());
    EXPECT_EQ(decompressor.pendingInput(), 4u);
    EXPECT_EQ(readAll(decompressor), payload("mixed"));

    // The default format wants zlib's header.
    ZLibDecompressor wrapped;
    EXPECT_EQ(wrapped.write(raw.data(), raw.size()), resInvalidParameter);
}
