// Utils::ByteQueue: line taking, gathering across chunks, and a random walk of every
// operation checked against a plain string.
#include "foundation/src/Utils/ByteQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using Utils::ByteQueue;

namespace {
// Drives a chunked byte queue with fixed cases that pin line ends, chunk counts and pointers, then
// with a long random run whose results must match those of a plain string. Text goes in through
// append, one piece per call, and contents reads everything back as one contiguous block. That
// gathering can merge chunks, so tests that count chunks do so before they call contents.
void append(ByteQueue& queue, const std::string& text) { queue.append(text.data(), text.size()); }

// An empty queue is answered first, because contiguous gives nullptr for a length of zero. The
// queue is taken by non-const reference since gathering may rearrange its chunks.
std::string contents(ByteQueue& queue)
{
    if (queue.empty())
        return {};
    const uint8_t* bytes = queue.contiguous(0, queue.size());
    return std::string(reinterpret_cast<const char*>(bytes), queue.size());
}

struct LineCase {
    const char* name;
    std::vector<std::string> pieces; // each appended as its own chunk
    std::vector<std::string> lines; // what takeLine gives until it answers false
    std::string rest; // what stays queued
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. A failure then prints the case name instead of a dump of the bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// CR, LF and CR LF each end a line, but LF CR counts as two ends. "\n\r\n\n" therefore splits into
// LF, CR LF and LF, which gives three empty lines. A CR LF pair split over two chunks is still one
// end when both are queued before takeLine runs.
const LineCase LineCases[] = {
    { "PixmapHeader", { "P6\r\n320 240\n255\n" }, { "P6", "320 240", "255" }, "" },
    { "NoLineEnd", { "abc" }, {}, "abc" },
    { "Empty", {}, {}, "" },
    { "LoneCarriageReturnAtEnd", { "a\r" }, { "a" }, "" },
    { "CarriageReturnThenLineFeedInNextChunk", { "a\r", "\nb\n" }, { "a", "b" }, "" },
    { "CarriageReturnInsideLine", { "x\ry" }, { "x" }, "y" },
    { "EmptyLines", { "\n\r\n\n" }, { "", "", "" }, "" },
    { "LineAcrossChunks", { "ab", "cd", "e\nf" }, { "abcde" }, "f" },
    { "LineFeedCarriageReturnIsTwoEnds", { "a\n\rb" }, { "a", "" }, "b" },
};

class ByteQueueLineTest : public testing::TestWithParam<LineCase> { };
} // namespace

TEST_P(ByteQueueLineTest, TakesLines)
{
    const LineCase& c = GetParam();
    ByteQueue queue;
    for (const std::string& piece : c.pieces)
        append(queue, piece);
    std::vector<std::string> lines;
    // A marker value: if no line is taken, it must survive the call that answers false. After a
    // successful take the string holds that line, so the check below applies only when lines is
    // empty.
    std::string line = "untouched";
    while (queue.takeLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(contents(queue), c.rest);
    if (lines.empty()) {
        EXPECT_EQ(line, "untouched");
    }
}

// GoogleTest builds test names from these strings, so each name in the table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ByteQueueLineTest, testing::ValuesIn(LineCases),
    [](const auto& info) { return std::string(info.param.name); });

// A CR at the end of the queued bytes ends the line at once, without waiting for a possible LF.
// The queue does not remember that CR, so an LF appended later ends a second, empty line. When
// both are queued before the first take, they count as one end.
TEST(ByteQueueTest, LoneCarriageReturnThenLateLineFeedGivesEmptyLine)
{
    ByteQueue queue;
    append(queue, "a\r");
    std::string line;
    ASSERT_TRUE(queue.takeLine(line));
    EXPECT_EQ(line, "a");
    append(queue, "\n");
    ASSERT_TRUE(queue.takeLine(line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(queue.takeLine(line));
}

TEST(ByteQueueTest, ContiguousGathersAcrossChunkBorder)
{
    ByteQueue queue;
    append(queue, "ab");
    append(queue, "cd");
    append(queue, "ef");
    ASSERT_EQ(queue.chunkCount(), 3u);
    EXPECT_EQ(queue.contiguous(0, 0), nullptr);
    // Offset 5 plus length 2 reaches 7, past the 6 queued bytes, so the answer is nullptr and not
    // a shorter range. Offset 6 is already the end.
    EXPECT_EQ(queue.contiguous(5, 2), nullptr);
    EXPECT_EQ(queue.contiguous(6, 1), nullptr);

    // "bc" straddles the first two chunks. Gathering it joins them into "abcd" and leaves "ef"
    // alone, so the count falls from 3 to 2.
    const uint8_t* both = queue.contiguous(1, 2);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(std::memcmp(both, "bc", 2), 0);
    EXPECT_EQ(queue.chunkCount(), 2u);
    // Inside one chunk now: no further copy, the same bytes.
    EXPECT_EQ(queue.contiguous(0, 4), both - 1);
    EXPECT_EQ(*queue.byteAt(5), 'f');
    EXPECT_EQ(queue.byteAt(6), nullptr);
    EXPECT_EQ(contents(queue), "abcdef");
}

TEST(ByteQueueTest, ReadTakesAtMostWhatIsQueued)
{
    ByteQueue queue;
    append(queue, "hello");
    append(queue, " world");
    char buffer[64] = {};
    EXPECT_EQ(queue.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    // Of 11 bytes 3 are gone, so a request for 64 yields the remaining 8, taken across the chunk
    // border.
    EXPECT_EQ(queue.read(buffer, sizeof buffer), 8u);
    EXPECT_EQ(std::string(buffer, 8), "lo world");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.chunkCount(), 0u);
    EXPECT_EQ(queue.read(buffer, sizeof buffer), 0u);
}

TEST(ByteQueueTest, AppendNeverMovesQueuedBytes)
{
    ByteQueue queue;
    append(queue, "first");
    // Bytes 0 to 4 lie within the first chunk, so asking for them needs no gathering. The same
    // pointer after 100 more appends shows that the bytes stayed in place.
    const uint8_t* first = queue.contiguous(0, 5);
    for (int round = 0; round < 100; ++round)
        append(queue, std::string(1000, 'x'));
    EXPECT_EQ(queue.contiguous(0, 5), first);
    EXPECT_EQ(queue.chunkCount(), 101u);
}

TEST(ByteQueueTest, TruncateAndConsumeFreeWholeChunks)
{
    ByteQueue queue;
    append(queue, "aaaa");
    append(queue, "bbbb");
    append(queue, "cccc");
    // Truncating to more than the 12 queued bytes changes nothing.
    queue.truncate(20);
    EXPECT_EQ(queue.size(), 12u);
    // Six bytes keep "aaaa" and half of "bbbb"; the chunk "cccc" is freed whole.
    queue.truncate(6);
    EXPECT_EQ(queue.chunkCount(), 2u);
    EXPECT_EQ(contents(queue), "aaaabb");
    queue.consume(5);
    EXPECT_EQ(queue.chunkCount(), 1u);
    EXPECT_EQ(contents(queue), "b");
    queue.consume(100);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.chunkCount(), 0u);
}

// Every operation in random order on small and large pieces, against a string that holds
// what the queue should hold.
TEST(ByteQueueTest, RandomOperationsMatchAString)
{
    // The fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(20240601);
    ByteQueue queue;
    std::string model;
    auto randomText = [&](uint64_t length) {
        std::string text(length, '\0');
        for (char& c : text) {
            // Two picks of 40 are line ends, so about one byte in twenty ends a line and takeLine
            // often finds work.
            const uint32_t pick = random() % 40;
            c = pick == 0 ? '\n' : pick == 1 ? '\r' : static_cast<char>('a' + pick % 26);
        }
        return text;
    };
    // Four size scales mix tiny pieces with ones of up to 69999 bytes. Zero is possible in each of
    // them, so empty appends and reads are covered too.
    auto randomLength = [&] {
        switch (random() % 4) {
        case 0:
            return uint64_t(random() % 4);
        case 1:
            return uint64_t(random() % 100);
        case 2:
            return uint64_t(random() % 5000);
        default:
            return uint64_t(random() % 70000);
        }
    };

    for (int step = 0; step < 4000; ++step) {
        switch (random() % 7) {
        case 0: {
            const std::string text = randomText(randomLength());
            append(queue, text);
            model += text;
            break;
        }
        case 1: {
            const std::string text = randomText(randomLength());
            uint8_t* tail = queue.reserveTail(text.size());
            // An empty text skips the copy, as memcpy needs valid pointers even for zero bytes.
            if (!text.empty())
                std::memcpy(tail, text.data(), text.size());
            model += text;
            break;
        }
        case 2: {
            // The new size can exceed the current one by up to 9, which the queue must ignore. The
            // model needs its own guard, because resize would lengthen the string.
            const uint64_t newSize = model.empty() ? 0 : random() % (model.size() + 10);
            queue.truncate(newSize);
            if (newSize < model.size())
                model.resize(newSize);
            break;
        }
        case 3: {
            const uint64_t count = std::min<uint64_t>(randomLength(), model.size() + 5);
            queue.consume(count);
            model.erase(0, std::min<uint64_t>(count, model.size()));
            break;
        }
        case 4: {
            if (model.empty())
                break;
            const uint64_t offset = random() % model.size();
            // Keeps the range inside the queue and never empty: with 10 bytes and offset 7 the
            // length is 1 to 3.
            const uint64_t length = 1 + random() % std::min<uint64_t>(model.size() - offset, 20000);
            const uint8_t* bytes = queue.contiguous(offset, length);
            ASSERT_NE(bytes, nullptr);
            ASSERT_EQ(
                std::string(reinterpret_cast<const char*>(bytes), length), model.substr(offset, length));
            break;
        }
        case 5: {
            std::string line;
            const size_t end = model.find_first_of("\r\n");
            ASSERT_EQ(queue.takeLine(line), end != std::string::npos);
            if (end == std::string::npos)
                break;
            ASSERT_EQ(line, model.substr(0, end));
            // The LF joins the CR only if it is already queued. "ab\r\nc" loses 4 bytes and leaves
            // "c", while "ab\r" loses 3 and leaves nothing.
            const size_t endLength
                = model[end] == '\r' && end + 1 < model.size() && model[end + 1] == '\n' ? 2 : 1;
            model.erase(0, end + endLength);
            break;
        }
        default: {
            std::string buffer(randomLength(), '\0');
            const uint64_t got = queue.read(buffer.data(), buffer.size());
            ASSERT_EQ(got, std::min<uint64_t>(buffer.size(), model.size()));
            ASSERT_EQ(buffer.substr(0, got), model.substr(0, got));
            model.erase(0, got);
            break;
        }
        }
        // Comparing sizes after each step stops the run close to the operation that went wrong.
        ASSERT_EQ(queue.size(), model.size()) << "step " << step;
    }
    EXPECT_EQ(contents(queue), model);
}
