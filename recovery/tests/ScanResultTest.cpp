// KNApp::ScanResult: its cache limits, the scan thread's events turned into items and item
// updates, the listener (also one that deletes canceled items), and the target names of items
// from real scans of FAT volumes made by mkfs.fat and mtools: deleted short names repaired,
// long names patched to paths, control bytes and 300 bytes kept to one safe path component.
#include "recovery/src/KNApp/ScanResult.h"

#include "foundation/src/Files/SafeFileName.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/src/Image/ImageCache.h"
#include "recovery/tests/ScanResultTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace KNApp;
using namespace ScanResultTesting;
namespace fs = std::filesystem;

namespace {

// The numbers stand in the order of the ScanResult constructor's arguments, followed by the
// maxSize() each cache must then report. Name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct LimitCase {
    const char* Name;
    uint32_t ThumbMiB;
    int32_t ThumbWidth, ThumbHeight;
    uint32_t PreviewMiB;
    int32_t PreviewWidth, PreviewHeight;
    uint32_t ThumbLimit, PreviewLimit;
};

// clang-format off
const LimitCase LimitCases[] = {
    // 160 × 160 × 120 ÷ 1048576 = 2, raised to the least limit
    { "SmallThumbnailCacheGetsRoomForForty", 1, 160, 120, 64, 800, 600, 4, 64 },
    // 10 MiB hold 30 thumbnails of 160 × 120
    { "RoomForThirtyStays",                 10, 160, 120, 64, 800, 600, 10, 64 },
    // 120 × 320 × 240 > 8 MiB: 160 × 320 × 240 ÷ 1048576 = 11
    { "LargerThumbnails",                    8, 320, 240, 64, 800, 600, 11, 64 },
    // 20 × 1920 × 1080 > 16 MiB: 32 × 1920 × 1080 ÷ 1048576 = 63
    { "FewerThanFivePreviews",              10, 160, 120, 16, 1920, 1080, 10, 63 },
    // 8 MiB hold 32 thumbnails of 256 × 256; 5 MiB hold exactly 5 previews of 512 × 512
    { "ExactlyEnough",                       8, 256, 256, 5, 512, 512, 8, 5 },
    { "NothingBelowFour",                    0, 1, 1, 0, 1, 1, 4, 4 },
    { "NegativeBoxes",                       0, -5, 120, 0, 800, -1, 4, 4 },
};
// clang-format on

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.Name; }

class ScanResultLimitTableTest : public testing::TestWithParam<LimitCase> {};

TEST_P(ScanResultLimitTableTest, CachesHoldEnoughPictures)
{
    const LimitCase& c = GetParam();
    ScanResult result(c.ThumbMiB, c.ThumbWidth, c.ThumbHeight, c.PreviewMiB, c.PreviewWidth, c.PreviewHeight, NoConverter);
    EXPECT_EQ(result.getThumbnailCache()->maxSize(), c.ThumbLimit);
    // Traced for 16 MiB and 1920 × 1080: 20 × 2073600 = 41472000 is more than 16777216, so the
    // limit becomes 32 × 2073600 ÷ 1048576 = 63.28, cut to 63. A budget that passes the check is
    // kept as given unless it is below 4.
    EXPECT_EQ(result.getPreviewCache()->maxSize(), c.PreviewLimit);
    EXPECT_TRUE(result.getThumbnailCache()->preferThumbnail());
    EXPECT_FALSE(result.getPreviewCache()->preferThumbnail());
    // One side of each box is compared. In the NegativeBoxes row these are -5 and -1, so the boxes
    // must be kept as they were passed, even where the limits fall back to 4.
    EXPECT_EQ(result.getThumbnailCache()->width(), c.ThumbWidth);
    EXPECT_EQ(result.getPreviewCache()->height(), c.PreviewHeight);
    // Each decodes on one thread.
    EXPECT_EQ(result.getThumbnailCache()->pool().targetThreadCount(), 1u);
    EXPECT_EQ(result.getPreviewCache()->pool().targetThreadCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Limits, ScanResultLimitTableTest, testing::ValuesIn(LimitCases),
    [](const auto& info) { return std::string(info.param.Name); });

// The stream is a temporary, closed at the end of its statement, so the nine bytes are on disk
// before the path is returned. The path then serves as the item's key and as the name of its work
// file.
std::string makeFile(const ScratchFolder& folder, const std::string& name)
{
    const std::string path = folder / name;
    std::ofstream(path) << "work file";
    return path;
}

} // namespace

// The listener's calls are compared only once, at the end, so each event handled in between must
// add its lines in this order. Moving a step means moving its lines in the expected list.
TEST(ScanResultTest, EventsBecomeItemsAndUpdates)
{
    ScratchFolder folder;
    auto result = makeResult();
    RecordingListener listener;
    result->setEventHandler(&listener);
    const std::string picture = makeFile(folder, "KN01");
    const std::string song = makeFile(folder, "KN02");
    const std::string lost = makeFile(folder, "KN03");

    auto event = contentEvent(picture, FileInf::ftJFIFJPEG);
    result->handleScanThreadEvent(event.get());
    auto songEvent = fileSystemEvent(song, "SONG.MP3");
    result->handleScanThreadEvent(songEvent.get());
    auto lostEvent = contentEvent(lost, FileInf::ftPNG);
    result->handleScanThreadEvent(lostEvent.get());
    // Fatal on a mismatch, because the next line dereferences item 0. An index equal to the count
    // is allowed and gives null.
    ASSERT_EQ(result->getItemCount(), 3u);
    EXPECT_EQ(result->getItem(0)->getKey(), picture);
    EXPECT_EQ(result->getItem(3), nullptr);

    // Completed picture: Recovered, its pictures registered with both caches.
    auto completed = completedEvent(picture, FileInf::ftJFIFJPEG);
    result->handleScanThreadEvent(completed.get());
    // The handler moves the work file and its identification into the item. Had they stayed in the
    // event, the file would be deleted together with the event at the end of the test.
    EXPECT_EQ(completed->FWorkFile, nullptr) << "taken over";
    EXPECT_EQ(completed->FFileInfo, nullptr);
    ScanResultItem* item = result->itemByKey(picture);
    EXPECT_EQ(item->getRecoveryState(), ScanResultItem::rsRecovered);
    EXPECT_EQ(item->getThumbnailState(), ScanResultItem::isIdle);
    // Only the completed picture is registered: the song and the lost file have items by now, but
    // count for neither cache until they complete.
    EXPECT_EQ(result->getThumbnailCache()->itemCount(), 1u);
    EXPECT_EQ(result->getPreviewCache()->itemCount(), 1u);

    // A file system's file its identification could not type gets the type of its name: audio,
    // so both pictures are Unsupported at once, and a request asks nothing of the caches.
    auto songCompleted = completedEvent(song, FileInf::ftUnknown);
    result->handleScanThreadEvent(songCompleted.get());
    ScanResultItem* audio = result->itemByKey(song);
    // The event says ftUnknown, the item's own type comes from SONG.MP3. Comparing the two getters
    // shows that the file info was given the item's type, without naming the constant here.
    EXPECT_EQ(audio->getFileInfo().fileType(), audio->getFileType());
    EXPECT_EQ(audio->getThumbnailState(), ScanResultItem::isUnsupported);
    EXPECT_EQ(audio->getPreviewState(), ScanResultItem::isUnsupported);
    {
        // The capture lives only in this block, so the messages searched are those of the three
        // calls below and not those of the events before or after.
        LogTest::LogCapture log;
        audio->requestThumbnail();
        audio->requestPreview();
        (void)audio->getPreviewBitmap();
        for (const std::string& message : log.messages())
            EXPECT_EQ(message.find("requestImageData"), std::string::npos) << message;
    }
    EXPECT_EQ(audio->getThumbnailState(), ScanResultItem::isUnsupported);
    EXPECT_EQ(audio->getPreviewState(), ScanResultItem::isUnsupported);

    // Canceled: both pictures Failed, the listener told last.
    ScanThreadEventFileRecoveryCanceled canceled(lost);
    // The event lives on the stack: handleScanThreadEvent leaves the event object to its caller
    // and takes at most what the event holds.
    result->handleScanThreadEvent(&canceled);
    EXPECT_EQ(result->itemByKey(lost)->getRecoveryState(), ScanResultItem::rsCanceled);
    EXPECT_EQ(result->itemByKey(lost)->getThumbnailState(), ScanResultItem::isFailed);
    EXPECT_EQ(result->itemByKey(lost)->getPreviewState(), ScanResultItem::isFailed);

    // Keys without an item, and unknown kinds, change nothing.
    auto stray = completedEvent(makeFile(folder, "KN04"), FileInf::ftPNG);
    result->handleScanThreadEvent(stray.get());
    // With no item to take it over, the work file stays in the event, which keeps the duty of
    // deleting it.
    EXPECT_NE(stray->FWorkFile, nullptr);
    ScanThreadEvent unknown(7);
    result->handleScanThreadEvent(&unknown);
    result->handleScanThreadEvent(nullptr);
    EXPECT_EQ(result->getItemCount(), 3u);

    // A change of picture state is reported before the item's own change, as the song and the lost
    // file show. The JPEG's pictures stay Idle, so it has "changed" alone, and the requests made
    // on the song add no line.
    const std::vector<std::string> expected = {
        "added " + picture,
        "added " + song,
        "added " + lost,
        "changed " + picture,
        "thumbnail " + song,
        "preview " + song,
        "changed " + song,
        "thumbnail " + lost,
        "preview " + lost,
        "changed " + lost,
    };
    EXPECT_EQ(listener.FCalls, expected);
    // Locals are destroyed in reverse order, so the listener goes before the result. The result
    // reports each removed item while it is destroyed and would call a dead listener if it were
    // still set.
    result->setEventHandler(nullptr);
}

// The item is destroyed inside itemChanged, while handleScanThreadEvent is still running. The
// handler must therefore finish its own work on the item before it tells the listener, and not
// touch it afterwards.
TEST(ScanResultTest, AListenerMayDeleteACanceledItem)
{
    ScratchFolder folder;
    auto result = makeResult();
    RecordingListener listener;
    // As the scan page's driver does.
    listener.FOnChanged = [](ScanResultItem* item) {
        // itemChanged is called for completed items too, so the state has to be checked before
        // destroying.
        if (item->getRecoveryState() == ScanResultItem::rsCanceled)
            (void)item->destroy();
    };
    result->setEventHandler(&listener);
    const std::string key = makeFile(folder, "KN01");
    auto event = contentEvent(key, FileInf::ftPNG, "x.png");
    result->handleScanThreadEvent(event.get());
    ScanThreadEventFileRecoveryCanceled canceled(key);
    result->handleScanThreadEvent(&canceled);
    EXPECT_EQ(result->getItemCount(), 0u);
    EXPECT_EQ(result->itemByKey(key), nullptr);
    // The item was given "x.png" by its event. Destroying it must release that name, or a later
    // file could not use it.
    EXPECT_FALSE(result->isTargetNameUsed("x.png"));
    // The listener records "changed" before it runs FOnChanged, and destroy() reports the removal
    // from within it, so "removed" is the last entry.
    EXPECT_EQ(listener.FCalls.back(), "removed " + key);
    // The completed event of a discarded item changes nothing.
    auto late = completedEvent(key, FileInf::ftPNG);
    result->handleScanThreadEvent(late.get());
    EXPECT_EQ(result->getItemCount(), 0u);
    result->setEventHandler(nullptr);
}

TEST(ScanResultTest, DestroyingTheResultRemovesEveryItemAndWorkFile)
{
    ScratchFolder folder;
    // Declared outside the block so that it outlives the result, whose destructor still calls it.
    // For the same reason the handler is not reset here.
    RecordingListener listener;
    std::vector<std::string> keys;
    {
        auto result = makeResult();
        result->setEventHandler(&listener);
        for (int i = 0; i < 3; ++i) {
            keys.push_back(makeFile(folder, "KN0" + std::to_string(i)));
            auto event = contentEvent(keys.back(), FileInf::ftJFIFJPEG);
            result->handleScanThreadEvent(event.get());
            // The temporary event dies at the end of this statement. The work file survives it
            // only because the item has taken the file over.
            result->handleScanThreadEvent(completedEvent(keys.back(), FileInf::ftJFIFJPEG).get());
        }
        // Drops the "added" and "changed" lines, leaving just what the destructor reports at the
        // end of the block.
        listener.FCalls.clear();
    }
    EXPECT_EQ(listener.FCalls,
        (std::vector<std::string> { "removed " + keys[0], "removed " + keys[1], "removed " + keys[2] }));
    // The events carried no name, so the targets are numbered from 001 with the type's extension.
    // They are read inside itemRemoved, which shows that an item still has its name at that
    // moment.
    EXPECT_EQ(listener.FRemovedTargets, (std::vector<std::string> { "File001.jpg", "File002.jpg", "File003.jpg" }));
    for (const std::string& key : keys)
        EXPECT_FALSE(fs::exists(key)) << key;
}

TEST(ScanResultTest, TargetNamesAndCounters)
{
    auto result = makeResult();
    // No completed event follows, so "/w/1" need not exist. Without a suggested name the item
    // takes File001.png, which the numbering below relies on.
    ScanResultItem* item = ScanResultItem::create(*result, *contentEvent("/w/1", FileInf::ftPNG));
    // Simple case folding: ß has no one-letter capital, so "STRASSE" is another name.
    result->registerTargetName("Straße.TXT", item);
    EXPECT_TRUE(result->isTargetNameUsed("straße.txt"));
    EXPECT_TRUE(result->isTargetNameUsed("STRAßE.txt"));
    EXPECT_FALSE(result->isTargetNameUsed("strasse.txt"));
    result->registerTargetName("ÉTÉ.jpg", item);
    EXPECT_TRUE(result->isTargetNameUsed("été.JPG"));
    // Released in another mix of cases than it was registered in: both calls must fold the name in
    // the same way, or the entry would stay.
    result->releaseTargetName("éTé.JPG");
    EXPECT_FALSE(result->isTargetNameUsed("ÉTÉ.jpg"));
    EXPECT_EQ(result->nextNameNumber("File", "jpg"), 1);
    EXPECT_EQ(result->nextNameNumber("File", "jpg"), 2);
    EXPECT_EQ(result->nextNameNumber("File", "png"), 2) << "File001.png is the item's";
    // "Fil" + "ejpg" and "File" + "jpg" join to the same text. Starting at 1 here shows that the
    // counters keep name and extension apart.
    EXPECT_EQ(result->nextNameNumber("Fil", "ejpg"), 1);
    result->clear();
    // The third request for this pair would give 3. It gives 1 because clear() also forgets the
    // counters.
    EXPECT_EQ(result->nextNameNumber("File", "jpg"), 1);
}

namespace {

// The pointers are borrowed from the result and hold only as long as it keeps the items. Two items
// with the same suggestion would leave one entry, the later one.
std::map<std::string, const ScanResultItem*> itemsBySuggestion(const ScanResult& result)
{
    std::map<std::string, const ScanResultItem*> items;
    for (uint64_t i = 0; i < result.getItemCount(); ++i)
        items[result.getItem(i)->getFileNameSuggestion()] = result.getItem(i);
    return items;
}

void expectOneSafeComponentEach(const ScanResult& result)
{
    // Names are compared in lower case, since two that differ only in case would be one file on a
    // volume that ignores case.
    std::set<std::string> lowered;
    for (uint64_t i = 0; i < result.getItemCount(); ++i) {
        const std::string& name = result.getItem(i)->getTargetFileName();
        // A name that is already fit must pass through safeFileName unchanged, so running it again
        // serves as the check.
        EXPECT_EQ(Files::safeFileName(name), name);
        EXPECT_FALSE(name.empty());
        // Counted in bytes, not letters: 255 bytes is the usual limit of one path component on
        // Linux.
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_TRUE(lowered.insert(Utils::toLower(name)).second) << name << " twice";
        EXPECT_EQ(result.getItem(i)->getRecoveryState(), ScanResultItem::rsRecovered) << name;
    }
}

} // namespace

TEST(ScanResultTest, DeletedShortNamesFromARealVolumeAreRepaired)
{
    ScratchFolder folder;
    const std::string image = folder / "deleted.img";
    std::string reason;
    // Skips when the generator lacks its tools. If it fails for another reason, makeImage has
    // already recorded a failure, so the skip cannot hide it.
    if (!makeImage("deleted", image, reason))
        GTEST_SKIP() << reason;
    FileSystemScan scan(image);
    auto result = makeResult();
    scan.run(*result);

    const auto items = itemsBySuggestion(*result);
    std::map<std::string, std::string> targets;
    for (const auto& [suggestion, item] : items)
        targets[suggestion] = item->getTargetFileName();
    // The present photo and the deleted one of the same name: the later in the scan is numbered.
    ASSERT_TRUE(items.count("IMG_0001.JPG") && items.count("?MG_0001.JPG")) << testing::PrintToString(targets);
    // Compared as a set, because the order of the scan decides which of the two photos gets the
    // plain name and which gets " (1)".
    const std::set<std::string> photos = { targets["IMG_0001.JPG"], targets["?MG_0001.JPG"] };
    EXPECT_EQ(photos, (std::set<std::string> { "IMG_0001.JPG", "IMG_0001 (1).JPG" }));
    // Deleting a file on FAT overwrites the first byte of its short name, shown here as "?". The
    // letter comes back for ?MG_, ?SC and ?VI_, while ?ONG and ?AM_ get an underscore.
    EXPECT_EQ(targets["?SC01234.JPG"], "DSC01234.JPG");
    EXPECT_EQ(targets["?VI_0002.AVI"], "AVI_0002.AVI");
    EXPECT_EQ(targets["?ONG.MP3"], "_ONG.MP3");
    EXPECT_EQ(targets["?AM_0001.JPG"], "_AM_0001.JPG");
    // Counts distinct suggestions: the six names looked up above and no others. The lookups by []
    // were made in targets, so they cannot have added to items.
    EXPECT_EQ(items.size(), 6u);
    expectOneSafeComponentEach(*result);

    // Identified: the photos as JPEG pictures; the random bytes of the song by their name,
    // audio, whose pictures are Unsupported without a request.
    EXPECT_EQ(items.at("?SC01234.JPG")->getFileInfo().category(), FileInf::fcImage);
    EXPECT_EQ(items.at("?SC01234.JPG")->getThumbnailState(), ScanResultItem::isIdle);
    EXPECT_TRUE(items.at("?SC01234.JPG")->isOriginalDeleted());
    EXPECT_FALSE(items.at("IMG_0001.JPG")->isOriginalDeleted());
    EXPECT_EQ(items.at("?ONG.MP3")->getFileInfo().category(), FileInf::fcAudio);
    EXPECT_EQ(items.at("?ONG.MP3")->getThumbnailState(), ScanResultItem::isUnsupported);
    EXPECT_EQ(items.at("?ONG.MP3")->getPreviewState(), ScanResultItem::isUnsupported);
}

TEST(ScanResultTest, PatchedLongNamesFromARealVolumeStayOneComponent)
{
    ScratchFolder folder;
    const std::string image = folder / "patched.img";
    std::string reason;
    if (!makeImage("patched", image, reason))
        GTEST_SKIP() << reason;
    FileSystemScan scan(image);
    auto result = makeResult();
    scan.run(*result);

    const auto items = itemsBySuggestion(*result);
    std::map<std::string, std::string> targets;
    std::string longName;
    for (const auto& [suggestion, item] : items) {
        // The 300-byte name, as long as the engine keeps it.
        if (suggestion.size() > 200)
            longName = suggestion;
        targets[suggestion] = item->getTargetFileName();
    }
    // "é" takes two bytes in UTF-8, so an odd length would mean that the engine cut a letter in
    // half. The target keeps at most 254 bytes, 127 whole letters, and its added dot brings it to
    // 255.
    ASSERT_EQ(longName.size() % 2, 0u);
    for (size_t i = 0; i < longName.size(); i += 2)
        ASSERT_EQ(longName.substr(i, 2), "é");
    // clang-format off
    const std::map<std::string, std::string> expected = {
        { "../x",          ".._x" },
        { "a\\b",          "a_b." },
        { "a/bc",          "a_bc." },
        { "\x01\x1f\x7f.", "___." },
        { longName,        longName.substr(0, std::min<size_t>(longName.size(), 254)) + "." },
        // Short names as the entries hold them, without the lower-case flags.
        { "INSIDE.TXT",    "INSIDE.TXT" },
        { "PHOTO.JPG",     "PHOTO.JPG" },
    };
    // clang-format on
    EXPECT_EQ(targets, expected);
    // The map above fixes the exact names. This also checks what it leaves open: that the items
    // were recovered and that no two names differ only in case.
    expectOneSafeComponentEach(*result);
}
