// Entries of one file moved, renamed or trashed: which one stands for the file, which repeat it,
// and which are other files that only share a first cluster.
#include "filesystems/src/MovedFiles.h"
#include "filesystems/src/VolumeObjectImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace FileSystems;

namespace {

// One directory entry as the tables below spell it out. The object that file() builds from it
// holds neither writtenAt nor inTrash, so the tests pass those two to MovedFiles::add()
// themselves.
struct Entry {
    const char* name;
    bool deleted;
    uint64_t first; // cluster, as a byte location
    uint64_t size;
    // 0 means the entry carries no time. Such an entry still matches one written at 7, while 7
    // against 9 keeps two entries apart.
    uint64_t writtenAt;
    bool inTrash;
    // A deleted entry with a text here is not matched with another, even when first cluster, size
    // and time agree.
    const char* reason = "";
    uint64_t entryLocation = 0; // 0: an entry location of its own
};

// The order of entries is the order of the add() calls and part of the case: where neither
// presence nor trash decides, the entry read first stands for the file. The list of repeats runs
// parallel to it and needs the same length.
struct Case {
    const char* what;
    std::vector<Entry> entries;
    // Per entry: the name of the entry it repeats, or "" where it stands for itself.
    std::vector<std::string> repeats;
};

// Builds the object for one entry without a volume behind it. The index serves to give entries
// distinct locations.
std::unique_ptr<VolumeObjectImpl> file(const Entry& entry, size_t index)
{
    auto object = std::make_unique<VolumeObjectImpl>(nullptr, false);
    object->setName(entry.name);
    object->setDeleted(entry.deleted);
    object->setSize(entry.size);
    object->setDataLocation(entry.first);
    // Index 0 gets 1000 and index 1 gets 1032, so entries differ in location unless a row sets
    // one. Two rows set 640 twice to show that a shared location alone does not decide: a renamed
    // entry still matches there, the same entry read twice does not.
    object->setEntryLocation(entry.entryLocation ? entry.entryLocation : 1000 + 32 * index);
    object->setPartialReason(entry.reason);
    auto extents = std::make_shared<Utils::ExtentSet>();
    // The length is rounded up to whole 4096-byte clusters: 50000 bytes take 13 clusters, or 53248
    // bytes, giving 8192 to 61440. A size of 50001 gives the same extent, so the row with another
    // size differs in the size alone.
    extents->add(entry.first, entry.first + (entry.size + 4095) / 4096 * 4096);
    object->setExtents(std::move(extents));
    return object;
}

} // namespace

// Runs each row through add(), settle() and finish(), and checks the pairing after settle() and
// what the repeating entries take over after finish().
TEST(MovedFilesTest, OneFirstClusterWithOneSizeIsOneFile)
{
    // clang-format off
    const Case cases[] = {
        { "trashed and emptied: the entry outside the trash stands for it",
          { { "?SC00002.JPG", true, 8192, 50000, 7, true }, { "?SC00002.JPG", true, 8192, 50000, 7, false } },
          { "?SC00002.JPG", "" } },
        { "two deleted entries outside a trash: the one read first",
          { { "?MG_0001.JPG", true, 8192, 50000, 7, false }, { "?ENAMED.JPG", true, 8192, 50000, 7, false } },
          { "", "?MG_0001.JPG" } },
        { "both in a trash: the one read first",
          { { "?R1.JPG", true, 8192, 50000, 7, true }, { "?R2.JPG", true, 8192, 50000, 7, true } },
          { "", "?R1.JPG" } },
        { "moved: the present entry stands for it, wherever it lies",
          { { "?MG_0002.JPG", true, 8192, 50000, 7, false }, { "IMG_0002.JPG", false, 8192, 50000, 7, true } },
          { "IMG_0002.JPG", "" } },
        { "an entry without times is no other file",
          { { "?MG_0002.JPG", true, 8192, 50000, 0, false }, { "IMG_0002.JPG", false, 8192, 50000, 7, false } },
          { "IMG_0002.JPG", "" } },
        { "three entries: moved twice, then trashed",
          { { "?A.JPG", true, 8192, 50000, 7, false }, { "?B.JPG", true, 8192, 50000, 7, true }, { "C.JPG", false, 8192, 50000, 7, false } },
          { "C.JPG", "C.JPG", "" } },
        { "another size: another file that took the cluster",
          { { "?MG_0003.JPG", true, 8192, 50000, 7, false }, { "IMG_0009.JPG", false, 8192, 50001, 7, false } },
          { "", "" } },
        { "written at another time: another file of the same size",
          { { "?MG_0003.JPG", true, 8192, 50000, 7, false }, { "?MG_0009.JPG", true, 8192, 50000, 9, false } },
          { "", "" } },
        { "another first cluster",
          { { "?MG_0003.JPG", true, 8192, 50000, 7, false }, { "?MG_0004.JPG", true, 12288, 50000, 7, false } },
          { "", "" } },
        { "renamed: its new entry may lie in the same folder sector",
          { { "?MG_0005.JPG", true, 8192, 50000, 7, false, "", 640 }, { "Sunset.JPG", false, 8192, 50000, 7, false, "", 640 } },
          { "Sunset.JPG", "" } },
        { "one entry read twice is left as it is",
          { { "?MG_0003.JPG", true, 8192, 50000, 7, false, "", 640 }, { "?MG_0003.JPG", true, 8192, 50000, 7, false, "", 640 } },
          { "", "" } },
        { "two present entries on one chain are a cross-link, not a move",
          { { "A.JPG", false, 8192, 50000, 7, false }, { "B.JPG", false, 8192, 50000, 7, false }, { "?A.JPG", true, 8192, 50000, 7, false } },
          { "", "", "" } },
        { "a deleted entry already found wanting keeps its own line",
          { { "?MG_0003.JPG", true, 8192, 50000, 7, false, "its first cluster is now held by X" }, { "IMG_0003.JPG", false, 8192, 50000, 7, false } },
          { "", "" } },
        { "empty files name no data",
          { { "?EMPTY.TXT", true, 8192, 0, 7, false }, { "EMPTY.TXT", false, 8192, 0, 7, false } },
          { "", "" } },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The objects are held by pointer because duplicateOf() hands out addresses of other
        // entries, which must stay valid while this vector grows.
        std::vector<std::unique_ptr<VolumeObjectImpl>> files;
        MovedFiles moved;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            files.push_back(file(c.entries[i], i));
            // For size 0 the helper made a set from an empty range; the case needs an entry with
            // no set at all.
            if (c.entries[i].size == 0)
                files.back()->setExtents(nullptr);
            moved.add(*files.back(), !c.entries[i].deleted, c.entries[i].writtenAt, c.entries[i].inTrash);
        }
        // Pairing has to wait until the last entry is added, since a later one may stand for an
        // earlier one: in the moved row entry 0 repeats entry 1.
        moved.settle();
        for (size_t i = 0; i < files.size(); ++i) {
            const VolumeObjectImpl* same = files[i]->duplicateOf();
            // Entries are compared by name, so in the first row, where both names are equal, it is
            // the empty string for entry 1 that shows which of the two stands for the file.
            EXPECT_EQ(same ? same->name() : std::string(), c.repeats[i]) << "entry " << i;
            // Until the decisions on deleted runs are made, a repeating entry weighs nothing.
            if (same)
                EXPECT_EQ(files[i]->sharedExtents(), nullptr);
        }
        moved.finish();
        for (const auto& repeating : files)
            if (const VolumeObjectImpl* same = repeating->duplicateOf()) {
                // This compares the pointers, not the contents: after finish() both entries refer
                // to the very same set.
                EXPECT_EQ(repeating->sharedExtents(), same->sharedExtents());
                EXPECT_EQ(repeating->partialReason(), same->partialReason());
            }
    }
}

// Plays the decisions that fall between settle() and finish() by hand: the entry that stands for
// the file loses its data, and finish() must carry that loss over to the entry repeating it.
TEST(MovedFilesTest, ARepeatingEntryFaresAsTheOneItRepeats)
{
    std::vector<std::unique_ptr<VolumeObjectImpl>> files;
    files.push_back(file({ "?SC00002.JPG", true, 8192, 50000, 7, false }, 0));
    files.push_back(file({ "?SC00002.JPG", true, 8192, 50000, 7, true }, 1));
    MovedFiles moved;
    // Both entries are deleted, so the one outside the trash, files[0], stands for the file and
    // files[1] repeats it.
    moved.add(*files[0], false, 7, false);
    moved.add(*files[1], false, 7, true);
    moved.settle();
    // A file written after both took its first cluster: neither entry keeps anything.
    files[0]->setExtents(nullptr);
    // The reason is set on files[0] alone; files[1] can get it only through finish().
    files[0]->setPartialReason(
        "its first cluster is now held by the deleted file 'DSC00009.JPG', written after it");
    moved.finish();
    EXPECT_EQ(files[1]->sharedExtents(), nullptr);
    EXPECT_EQ(files[1]->partialReason(), files[0]->partialReason());

    // Lost without a reason of its own: the repeating entry still says why it has nothing.
    files.clear();
    files.push_back(file({ "A.JPG", false, 8192, 50000, 7, false }, 0));
    files.push_back(file({ "?A.JPG", true, 8192, 50000, 7, false }, 1));
    // A new object is needed because the entries added to the first one were destroyed by
    // files.clear().
    MovedFiles again;
    again.add(*files[0], true, 7, false);
    again.add(*files[1], false, 7, false);
    again.settle();
    // The data goes but no reason is set, so there is no text for finish() to copy.
    files[0]->setExtents(nullptr);
    again.finish();
    EXPECT_EQ(files[1]->sharedExtents(), nullptr);
    // Checks that some text is there and leaves its wording open.
    EXPECT_FALSE(files[1]->partialReason().empty());
}

TEST(MovedFilesTest, TrashFolders)
{
    // Upper and lower case do not matter, and a suffix after ".Trash-" is accepted.
    for (const char* name : { ".Trashes", ".TRASHES", ".Trash", "$RECYCLE.BIN", "$Recycle.Bin", "RECYCLER",
             "RECYCLED", ".Trash-1000" })
        EXPECT_TRUE(MovedFiles::isTrashFolder(name)) << name;
    // The whole name has to fit: a missing dot, a bare ".Trash-" with nothing behind the dash, a
    // cut-off name or an extra character is refused.
    for (const char* name : { "Trash", ".Trash-", "DCIM", "$RECYCLE", ".Trashes2", "" })
        EXPECT_FALSE(MovedFiles::isTrashFolder(name)) << name;

    // root → .Trashes → 501 → sub; root → DCIM; a loop below the trash ends the walk.
    auto folder = [](uint64_t location) {
        // A folder that was read: it is known by its location and gets its entries through
        // addChild(). An entry leads to a folder when their locations are equal.
        auto object = std::make_unique<VolumeObjectImpl>(nullptr, true);
        object->setDataLocation(location);
        return object;
    };
    auto entry = [](const char* name, uint64_t location) {
        auto object = std::make_unique<VolumeObjectImpl>(nullptr, true);
        object->setName(name);
        object->setDataLocation(location);
        return object;
    };
    std::vector<std::unique_ptr<VolumeObjectImpl>> folders;
    folders.push_back(folder(100));
    folders.back()->addChild(entry("DCIM", 200));
    folders.back()->addChild(entry(".Trashes", 300));
    folders.push_back(folder(200));
    folders.back()->addChild(entry(".", 200));
    folders.back()->addChild(entry("..", 100));
    folders.push_back(folder(300));
    // Following this entry upwards would turn the root at 100, and DCIM at 200 with it, into
    // trash; the expected set holds neither.
    folders.back()->addChild(entry("..", 100));
    folders.back()->addChild(entry("501", 400));
    folders.push_back(folder(400));
    // No folder with location 500 is in the list, yet 500 is expected: the location is taken from
    // the entry itself.
    folders.back()->addChild(entry("sub", 500));
    folders.back()->addChild(entry("back", 300));
    // The walk starts at 300 by name, reaches 400 through "501" and 500 through "sub", and "back"
    // leads to 300, which is already in the set.
    EXPECT_EQ(MovedFiles::trashLocations(folders), (std::set<uint64_t> { 300, 400, 500 }));
}
