// The MD5 of pictures' names: RFC 1321's test suite, random messages of every length up to 200
// bytes fed in random pieces against md5sum, a digest asked for in the middle of a message, and
// a reset.
#include "tsl/src/Crypto/MD5Hasher.h"

#include "foundation/src/Utils/TextFormat.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using Crypto::MD5Hasher;

namespace {

// Hashes the whole text with one update on a new hasher, so the result depends on neither the
// cutting into pieces nor an earlier message.
std::string md5Of(const std::string& text)
{
    MD5Hasher hasher;
    hasher.update(text.data(), uint32_t(text.size()));
    return hasher.hexDigest();
}

// Counts the finalisations.
class CountingMD5 : public MD5Hasher {
public:
    int FFinals = 0;

protected:
    // Counts, then hands on to the real finalisation: the digests stay genuine while FFinals tells
    // a computed digest from a remembered one.
    void doFinal(uint8_t* digest, uint32_t size) override
    {
        ++FFinals;
        MD5Hasher::doFinal(digest, size);
    }
};

struct Vector {
    const char* FMessage;
    const char* FDigest;
};

} // namespace

TEST(MD5HasherTest, GivesTheDigestsOfTheRFCSuiteInUpperCase)
{
    // clang-format off
    const Vector Suite[] = {
        { "", "D41D8CD98F00B204E9800998ECF8427E" },
        { "a", "0CC175B9C0F1B6A831C399E269772661" },
        { "abc", "900150983CD24FB0D6963F7D28E17F72" },
        { "message digest", "F96B697D7CB7938D525A2F31AAF161D0" },
        { "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57EDF4A22BE3C955AC49DA2E2107B67A" },
    };
    // clang-format on
    for (const Vector& vector : Suite) {
        // Names the message in a failure, since one EXPECT_EQ serves the whole table.
        SCOPED_TRACE(vector.FMessage);
        EXPECT_EQ(md5Of(vector.FMessage), vector.FDigest);
    }
    MD5Hasher hasher;
    EXPECT_EQ(hasher.name(), "MD5");
    EXPECT_EQ(hasher.digestSize(), 16u);
    hasher.update("abc", 3);
    EXPECT_EQ(
        Utils::bytesToHex(hasher.digest(), hasher.digestSize(), true), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5HasherTest, RandomMessagesInRandomPiecesMatchMd5sum)
{
    ScratchFolder scratch;
    // The fixed seed gives the same messages and cuts on each run, so a failure can be repeated.
    std::mt19937 random(20240307);
    std::map<std::string, std::string> ours; // file name -> digest
    std::string names;
    // MD5 works in 64-byte blocks and its padding takes at least 9 bytes: 55 bytes still fit one
    // block, 56 need a second. The range crosses such edges several times.
    for (size_t length = 0; length <= 200; ++length) {
        std::string message(length, '\0');
        for (char& byte : message)
            byte = char(random());
        const std::string name = "m" + std::to_string(length);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // md5sum reads it.
        std::ofstream(scratch / name, std::ios::binary) << message;
        names += " " + name;

        // Up to four cuts at random points, pieces of zero bytes included.
        std::vector<size_t> cuts { 0, length };
        for (int n = int(random() % 5); n > 0; --n)
            cuts.push_back(length ? random() % (length + 1) : 0);
        // Pieces run between neighbouring cuts, so the order matters: 0, 10, 3, 3 becomes 0, 3, 3,
        // 10 and gives pieces of 3, 0 and 7 bytes. Unsorted, a negative difference would wrap to a
        // huge uint32_t.
        std::sort(cuts.begin(), cuts.end());
        MD5Hasher hasher;
        for (size_t piece = 0; piece + 1 < cuts.size(); ++piece)
            hasher.update(message.data() + cuts[piece], uint32_t(cuts[piece + 1] - cuts[piece]));
        EXPECT_EQ(hasher.byteCount(), length);
        ours[name] = hasher.hexDigest();
    }

    // Changing into the folder makes md5sum print bare names, which are the keys of the map.
    FILE* pipe = ::popen(("cd '" + scratch.path().string() + "' && md5sum" + names).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    // The exit status is known only once the output has been read to its end; anything but 0 means
    // that the command failed.
    ASSERT_EQ(::pclose(pipe), 0);

    std::istringstream lines(output);
    std::string digest, name;
    size_t compared = 0;
    while (lines >> digest >> name) {
        // md5sum prints lower-case hex, hexDigest() upper case. The cast is needed because toupper
        // is undefined for negative char values.
        for (char& c : digest)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(ours[name], digest) << name;
        ++compared;
    }
    // Lengths 0 to 200 make 201 files. Without this count, empty output would pass with nothing
    // compared.
    EXPECT_EQ(compared, 201u);
}

TEST(MD5HasherTest, ADigestInTheMiddleDoesNotEndTheMessage)
{
    CountingMD5 hasher;
    hasher.update("ab", 2);
    EXPECT_EQ(hasher.hexDigest(), md5Of("ab"));
    EXPECT_EQ(hasher.hexDigest(), md5Of("ab"));
    (void)hasher.digest();
    // Three requests, one finalisation: the digest is kept until the next update.
    EXPECT_EQ(hasher.FFinals, 1);
    // Goes on from "ab", so the finalisation above must have left the running state as it was.
    hasher.update("c", 1);
    EXPECT_EQ(hasher.hexDigest(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(hasher.FFinals, 2);
    // An empty update still asks for a new digest, of the same message.
    hasher.update("", 0);
    EXPECT_EQ(hasher.hexDigest(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(hasher.FFinals, 3);
}

TEST(MD5HasherTest, ResetStartsANewMessageAndKeepsTheByteCount)
{
    MD5Hasher hasher;
    hasher.update("message digest", 14);
    EXPECT_EQ(hasher.hexDigest(), "F96B697D7CB7938D525A2F31AAF161D0");
    hasher.reset();
    EXPECT_EQ(hasher.hexDigest(), "D41D8CD98F00B204E9800998ECF8427E");
    hasher.update("abc", 3);
    EXPECT_EQ(hasher.hexDigest(), "900150983CD24FB0D6963F7D28E17F72");
    // 14 bytes before the reset and 3 after it: the count covers the hasher's whole life, not the
    // current message.
    EXPECT_EQ(hasher.byteCount(), 17u);
}
