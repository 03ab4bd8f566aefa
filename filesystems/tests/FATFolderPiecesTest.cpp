// What ties a run of folder entries to the folder whose run broke off before it: a phone's deleted
// camera folder (long names of three entries) split at every place a cluster boundary can fall,
// and the runs that must not be tied.
#include "filesystems/src/FATFolderPieces.h"

#include "foundation/src/Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FileSystems;

namespace {

using Entry = FATFolderPieces::Entry;

uint8_t checksum(const Entry& entry)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + entry[i]);
    return sum;
}

/// A photo's entries as a deleted folder leaves them: its long-name parts (the last first) and its
/// short entry, each with its first byte 0xE5, made at `minute`:`second` of one day.
std::vector<Entry> deletedPhoto(const std::string& longName, const char* shortName, uint32_t minute, uint32_t second = 0)
{
    Entry entry {};
    std::memcpy(entry.data(), shortName, 11);
    entry[11] = 0x20;
    Utils::writeLittleEndian16(&entry[14], uint16_t(15 << 11 | minute << 5 | second / 2));
    Utils::writeLittleEndian16(&entry[16], uint16_t((2024 - 1980) << 9 | 6 << 5 | 12));
    Utils::writeLittleEndian32(&entry[28], 4000);
    const uint8_t sum = checksum(entry);
    entry[0] = 0xE5;
    std::vector<char16_t> units(longName.begin(), longName.end());
    units.push_back(0);
    const size_t parts = (units.size() + 12) / 13;
    units.resize(parts * 13, 0xFFFF);
    std::vector<Entry> entries;
    static constexpr size_t Offsets[13] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    for (size_t part = parts; part-- > 0;) {
        Entry lfn {};
        lfn[0] = 0xE5;
        lfn[11] = 0x0F;
        lfn[13] = sum;
        for (size_t i = 0; i < 13; ++i)
            Utils::writeLittleEndian16(&lfn[Offsets[i]], uint16_t(units[part * 13 + i]));
        entries.push_back(lfn);
    }
    entries.push_back(entry);
    return entries;
}

/// The camera folder's photos `from` to `to` (exclusive), one a minute, as one run of entries.
std::vector<Entry> photos(uint32_t from, uint32_t to)
{
    std::vector<Entry> entries;
    for (uint32_t i = from; i < to; ++i) {
        const std::string digits = std::to_string(150000 + i);
        const std::string shortName = "IMG_20~" + std::to_string(i % 10) + "JPG";
        const auto photo = deletedPhoto("IMG_20240612_" + digits + ".jpg", shortName.c_str(), i % 60);
        entries.insert(entries.end(), photo.begin(), photo.end());
    }
    return entries;
}

std::vector<Entry> part(const std::vector<Entry>& entries, size_t from, size_t to)
{
    return { entries.begin() + ptrdiff_t(from), entries.begin() + ptrdiff_t(std::min(to, entries.size())) };
}

} // namespace

TEST(FATFolderPieces, TiesTheRestAtEveryBoundary)
{
    // Photos 0 to 9, three entries each: a boundary after entry 3k+1 or 3k+2 splits a long name,
    // one after 3k falls between two photos, whose names count on.
    const std::vector<Entry> folder = photos(0, 10);
    const int between = FATFolderPieces::tie(part(folder, 0, 9), part(folder, 9, folder.size()));
    for (size_t boundary = 4; boundary < folder.size() - 3; ++boundary) {
        SCOPED_TRACE(boundary);
        const int tie = FATFolderPieces::tie(part(folder, 0, boundary), part(folder, boundary, folder.size()));
        EXPECT_GT(tie, 0);
        // A split long name ties more than names that count on.
        if (boundary % 3 != 0)
            EXPECT_GT(tie, between);
    }
}

TEST(FATFolderPieces, TiesNothingThatPartsThem)
{
    const std::vector<Entry> folder = photos(0, 6);
    const std::vector<Entry> other = photos(20, 23); // another checksum, later names
    struct Case {
        const char* what;
        std::vector<Entry> tail, piece;
    } cases[] = {
        { "a split long name that another set's parts carry on", part(folder, 0, 7), part(other, 1, 9) },
        { "a split long name, the piece beginning with another short entry", part(folder, 0, 8), part(other, 5, 9) },
        { "names that count back", part(folder, 0, 15), part(folder, 3, 6) },
        { "a first photo made before the folder's last", photos(30, 33),
            deletedPhoto("IMG_20240612_150034.jpg", "IMG_20~4JPG", 10) },
        { "names that do not count on", photos(0, 2), deletedPhoto("DSC_0001.JPG_a_long_name", "DSC_00~1JPG", 59) },
        { "a tail whose last slot is no entry of a photo", {}, part(folder, 0, 3) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FATFolderPieces::tie(c.tail, c.piece), 0) << c.what;
}

TEST(FATFolderPieces, MatchesOnlyWhatOneTieDecides)
{
    const std::vector<Entry> folder = photos(0, 12);
    const std::vector<Entry> tail = part(folder, 0, 9); // ends between photos 2 and 3
    // The nearest name counts on most.
    const int next = FATFolderPieces::tie(tail, part(folder, 9, 12));
    const int farther = FATFolderPieces::tie(tail, part(folder, 27, 36));
    ASSERT_GT(farther, 0);
    EXPECT_GT(next, farther);
    struct Case {
        const char* what;
        std::vector<std::vector<int>> ties;
        std::vector<std::optional<size_t>> matched;
    } cases[] = {
        { "each folder its strongest piece", { { 3, 0, 1 }, { 0, 2, 0 } }, { 0, 1 } },
        { "two pieces alike for one folder", { { 3, 3 } }, { std::nullopt } },
        { "one piece alike for two folders", { { 2, 0 }, { 2, 1 } }, { std::nullopt, std::nullopt } },
        { "a piece another folder ties more", { { 2 }, { 3 } }, { std::nullopt, 0 } },
        { "nothing tied", { { 0, 0 } }, { std::nullopt } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FATFolderPieces::match(c.ties), c.matched) << c.what;
}
