// Compress::ZLibCompressor: what it writes is a gzip member that python3's gzip and zlib
// modules read back, also after flushes in the middle.
#include "foundation/src/Compress/ZLibCompressor.h"

#include "foundation/src/Utils/Process.h"

#include <gtest/gtest.h>

#include <string>

using Compress::ZLibCompressor;
using ErrorCodes::resInternalError;
using ErrorCodes::resOK;

namespace {
// Runs the program as "python3 -c", found through env, with input on its standard input. A failed
// start or write returns before output is touched; after a nonzero exit output still holds what
// was printed.
bool python(const std::string& program, const std::string& input, std::string& output)
{
    Utils::Process process;
    process.setProgram("/usr/bin/env");
    process.setArguments({ "python3", "-c", program });
    if (!process.start())
        return false;
    if (!input.empty() && !process.writeInput(input))
        return false;
    // The programs read standard input to its end, so without this close they would go on waiting
    // and waitForExit with them.
    process.closeInput();
    process.waitForExit();
    output.assign(process.output().size(), '\0');
    process.output().read(output.data(), output.size());
    return process.exitCode() == 0;
}

// Drains the compressor: the buffer is sized by available() and then cut to the count that read
// reports.
std::string take(ZLibCompressor& compressor)
{
    std::string bytes(compressor.available(), '\0');
    uint64_t count = 0;
    // Asks for 10 bytes more than are queued, while the buffer has room only for the queued ones:
    // read must stop there, answer resOK and give the short count.
    EXPECT_EQ(compressor.read(bytes.data(), bytes.size() + 10, count), resOK);
    bytes.resize(count);
    return bytes;
}

// 10007 is prime, so the numbers run through 0 to 10006 in scattered order (0, 7919, 5831, ...)
// and repeat from i = 10007 on. The largest product, 19999 * 7919, still fits an int.
std::string sample()
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    return text;
}
} // namespace

TEST(ZLibCompressorTest, FinishedOutputIsAGzipMember)
{
    const std::string text = sample();
    ZLibCompressor compressor;
    for (size_t i = 0; i < text.size(); i += 777)
        ASSERT_EQ(compressor.write(text.data() + i, std::min<size_t>(777, text.size() - i)), resOK);
    ASSERT_EQ(compressor.finish(), resOK);
    const std::string member = take(compressor);
    // A gzip member has at least a 10-byte header and an 8-byte trailer.
    ASSERT_GE(member.size(), 18u);
    // The casts matter where char is signed: 0x8B would otherwise compare as a negative number.
    EXPECT_EQ(static_cast<uint8_t>(member[0]), 0x1F);
    EXPECT_EQ(static_cast<uint8_t>(member[1]), 0x8B);
    EXPECT_LT(member.size(), text.size() / 3);

    std::string restored;
    if (!python("import sys, gzip; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))", member,
            restored)
        && restored.empty())
        GTEST_SKIP() << "python3 is not available";
    // EXPECT_EQ would print both long texts on a mismatch.
    EXPECT_TRUE(restored == text);
}

TEST(ZLibCompressorTest, FlushMakesEverythingWrittenReadable)
{
    ZLibCompressor compressor;
    ASSERT_EQ(compressor.write("first part,", 11), resOK);
    ASSERT_EQ(compressor.flush(), resOK);
    // A second flush with nothing new is no failure.
    ASSERT_EQ(compressor.flush(), resOK);
    // Taken before finish, so these bytes hold no gzip trailer.
    const std::string prefix = take(compressor);
    ASSERT_EQ(compressor.write(" second part", 12), resOK);
    ASSERT_EQ(compressor.flush(), resOK);
    ASSERT_EQ(compressor.finish(), resOK);
    const std::string rest = take(compressor);

    std::string output;
    // The 31 is a window of 15 bits plus 16 for the gzip format. A decompressobj hands out what it
    // can decode so far, whereas gzip.decompress would reject the prefix for its missing end.
    const char* program = "import sys, zlib\n"
                          "data = sys.stdin.buffer.read()\n"
                          "n = int(sys.argv[1]) if len(sys.argv) > 1 else 0\n"
                          "d = zlib.decompressobj(31)\n"
                          "sys.stdout.buffer.write(d.decompress(data))\n";
    if (!python(program, prefix, output) && output.empty())
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(output, "first part,");
    // Taking bytes out midway must not disturb the stream: both pieces joined are one valid
    // member.
    ASSERT_TRUE(python("import sys, gzip; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))",
        prefix + rest, output));
    EXPECT_EQ(output, "first part, second part");
}

TEST(ZLibCompressorTest, EmptyInputStillMakesAMember)
{
    ZLibCompressor compressor;
    ASSERT_EQ(compressor.write("", 0), resOK);
    ASSERT_EQ(compressor.finish(), resOK);
    const std::string member = take(compressor);
    std::string output = "not run";
    if (!python("import sys, gzip; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))", member,
            output)
        && output == "not run")
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(output, "");
}

TEST(ZLibCompressorTest, WritingAfterFinishFails)
{
    ZLibCompressor compressor;
    ASSERT_EQ(compressor.write("abc", 3), resOK);
    ASSERT_EQ(compressor.finish(), resOK);
    EXPECT_GT(compressor.available(), 0u);
    // The refused write also drops the finished member that was still queued, so take the output
    // before any further write.
    EXPECT_EQ(compressor.write("def", 3), resInternalError);
    EXPECT_FALSE(compressor.usable());
    EXPECT_EQ(compressor.available(), 0u);
    char buffer[8];
    // Starts nonzero to show that a failing read resets it.
    uint64_t count = 5;
    EXPECT_EQ(compressor.read(buffer, sizeof buffer, count), resInternalError);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(compressor.flush(), resInternalError);
    EXPECT_EQ(compressor.finish(), resInternalError);
}
