// KNApp::ScanThread: its handlers called as the engine calls them (progress values, events
// keyed by the work file, the queue of 32 holding the scan back, pause against cancel, access
// denied retried after resume, events left behind deleting their work files), and whole scans
// of a picture image and of images of archives, movies and documents whose work files come back
// byte-exact and identified, each file walked once.
#include "recovery/src/KNApp/ScanThread.h"

#include "application/src/OEM/Group.h"
#include "contentrecognition/src/ContentTypeDefinitions.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "contentrecognition/tests/Sha256.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/PDFParser.h"
#include "fileinf/src/QTParserNew.h"
#include "fileinf/src/ZIPParser.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/KNApp/FileWriter.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableFileSystem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "recovery/src/Korvane.h"
#include "recovery/src/RecoverableFile.h"
#include "recovery/src/RecoverableFileImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace KNApp;
namespace fs = std::filesystem;

namespace {

/// The time a blocked call is given to show that it stays blocked: a wrong implementation
/// would let it through within it; a right one cannot fail the check.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Spins without a time limit, so a condition that does not come true hangs the test rather than
// failing it. The condition is read while other threads run and must use atomics or the thread's
// own getters.
template <class Condition> void waitUntil(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

// A file found by its content: FContentRecovered keeps its default, so the scan thread answers
// with a content event. The type is set to PNG whatever bytes the test writes afterwards.
KN::RecoverableFile contentFile(uint64_t size, uint64_t offset = 4096)
{
    auto impl = std::make_unique<KN::RecoverableFileImpl>();
    impl->FSize = size;
    impl->FOffset = offset;
    impl->FFileType = FileInf::ftPNG;
    return KN::RecoverableFile(std::move(impl));
}

// The same file on the heap, for tests that keep many in a vector and pass their addresses to a
// second thread.
std::unique_ptr<KN::RecoverableFile> newContentFile(uint64_t size, uint64_t offset)
{
    auto impl = std::make_unique<KN::RecoverableFileImpl>();
    impl->FSize = size;
    impl->FOffset = offset;
    impl->FFileType = FileInf::ftPNG;
    return std::make_unique<KN::RecoverableFile>(std::move(impl));
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// need the bytes have to check.
std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The hash serves as the key by which recovered bytes are matched to the sample they came from.
std::string sha(const std::vector<uint8_t>& bytes) { return TestHash::sha256(bytes.data(), bytes.size()); }

/// A scan thread over work directories with one volume in a scratch folder.
struct Rig {
    // The order matters: ScratchDir must be in the settings before WorkDirectories is built from
    // them, and the volume must exist before the list, the scratch folder and the work folders are
    // set up. The default device suits tests that call the handlers directly and do not start the
    // thread.
    explicit Rig(const std::string& device = "none")
        : OEM(std::make_unique<OEM::Group>())
    {
        OEM->addGroup("Settings")->addValue("ScratchDir", OEM::Variant(".KNWork"));
        Work = std::make_unique<WorkDirectories>(*OEM, false);
        fs::create_directory(Folder / "tmp");
        fs::create_directory(Volume);
        fs::permissions(Volume, fs::perms::owner_all);
        Work->setTemporaryFolder(Folder / "tmp");
        Work->initVolumeList({ { { Volume }, true } });
        EXPECT_TRUE(Work->initScratchDir());
        Work->createWorkFolders();
        Scratch = Work->scratchFolderOf(Work->getVolume(0));
        Thread = std::make_unique<ScanThread>(&Engine, device, *Work);
    }
    // Counts regular files directly in the scratch folder, leaving out folders. Tests use it to
    // show that no work file was left behind or lost.
    size_t workFiles() const
    {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(Scratch))
            count += entry.is_regular_file();
        return count;
    }

    // Members are destroyed from the bottom up: the thread first, then the engine and the work
    // directories it uses, and the folder on disk last. Volume is built from Folder and Engine
    // from Manager, so those must also be declared earlier.
    ScratchFolder Folder;
    std::string Volume = Folder / "volume";
    std::string Scratch;
    std::unique_ptr<OEM::Group> OEM;
    std::unique_ptr<WorkDirectories> Work;
    ImageDeviceManager Manager;
    KN::Korvane Engine { &Manager };
    std::unique_ptr<ScanThread> Thread;
};

// Pops one event and hands it over as T. An empty queue or a wrong class fails the test and gives
// null, which callers must check. T may also be a base class of the event, as the cast is dynamic.
template <class T> std::unique_ptr<T> popAs(ScanThread& thread, int32_t type)
{
    std::unique_ptr<ScanThreadEvent> event(thread.popEvent());
    EXPECT_TRUE(event);
    if (!event)
        return nullptr;
    EXPECT_EQ(event->FType, type);
    auto* typed = dynamic_cast<T*>(event.get());
    EXPECT_TRUE(typed);
    // Ownership leaves the first pointer only when the cast worked. Otherwise the event is deleted
    // here, and with it a work file it may still hold.
    if (typed)
        (void)event.release();
    return std::unique_ptr<T>(typed);
}

} // namespace

TEST(ScanThreadTest, ProgressValues)
{
    Rig rig;
    ScanThread& thread = *rig.Thread;
    // A total of 0 must give 0 and not divide by it. The next call gives 1 ÷ 4 = 0.25.
    EXPECT_TRUE(thread.progress(5, 0, 7, 9));
    EXPECT_EQ(thread.getCurrentProgress(), 0.0f);
    EXPECT_TRUE(thread.progress(1, 4, 70, 90));
    EXPECT_EQ(thread.getCurrentProgress(), 0.25f);
    EXPECT_EQ(thread.getBPSNow(), 70u);
    EXPECT_EQ(thread.getBPSTotal(), 90u);
    EXPECT_TRUE(thread.currentSector(1000, 8));
    // The value is the end of the range just read: 1000 + 8 = 1008.
    EXPECT_EQ(thread.getCurrentSector(), 1008u);
    EXPECT_TRUE(thread.addErrorBlocks(77, 3));
    EXPECT_TRUE(thread.addErrorBlocks(5, 3));
    // The counts add up, 3 + 3 = 6. The first argument, 77 and then 5, does not enter the sum.
    EXPECT_EQ(thread.getErrorBlocks(), 6u);
    EXPECT_EQ(thread.getResult(), ErrorCodes::resOK);
}

TEST(ScanThreadTest, AnUnknownDeviceEndsAtOnce)
{
    Rig rig("no such device");
    ASSERT_TRUE(rig.Thread->start());
    // Waiting for the thread to end comes first, as the result is final only then.
    rig.Thread->wait();
    EXPECT_EQ(rig.Thread->getResult(), ErrorCodes::resNotFound);
    EXPECT_EQ(rig.Thread->popEvent(), nullptr);
}

// Plays the engine's part by calling the handlers directly, in one thread. That works because the
// queue stays far below its limit, so no call blocks.
TEST(ScanThreadTest, EventsAreKeyedByTheWorkFile)
{
    Rig rig;
    ScanThread& thread = *rig.Thread;
    const auto png = readAll(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/png_rgb8_64x48.png");
    ASSERT_FALSE(png.empty());

    // Completed: the work file holds the bytes and is identified.
    KN::RecoverableFile found = contentFile(png.size(), 123 * 512);
    // Handed out by the recoverable call and given back through the completed or canceled call.
    // After that the test does not touch it again, and the same variable is used for the next
    // file.
    KN::FileWriter* writer = nullptr;
    ASSERT_TRUE(thread.handleFileRecoverableEvent(&found, &writer));
    ASSERT_NE(writer, nullptr);
    // Written in two parts, split at byte 100, so that the comparison below also shows the second
    // write following on from the first.
    ASSERT_TRUE(writer->write(png.data(), 100));
    ASSERT_TRUE(writer->write(png.data() + 100, uint32_t(png.size() - 100)));
    writer->finish();
    EXPECT_TRUE(thread.handleFileRecoveryCompletedEvent(&found, writer));

    auto recoverable = popAs<ScanThreadEventFileRecoverableContent>(thread, steFileRecoverableContent);
    ASSERT_TRUE(recoverable);
    EXPECT_EQ(recoverable->FSize, png.size());
    EXPECT_EQ(recoverable->FOffset, 123u * 512);
    EXPECT_EQ(recoverable->FFileType, FileInf::ftPNG);
    // The key is the path of the work file itself, which is why later checks can open it or test
    // that it exists.
    EXPECT_EQ(fs::path(recoverable->FKey).parent_path(), fs::path(rig.Scratch));
    auto completed = popAs<ScanThreadEventFileRecoveryCompleted>(thread, steFileRecoveryCompleted);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->FKey, recoverable->FKey);
    ASSERT_TRUE(completed->FWorkFile && completed->FFileInfo);
    EXPECT_EQ(completed->FWorkFile->fileName(), completed->FKey);
    EXPECT_EQ(completed->FFileInfo->fileType(), FileInf::ftPNG);
    EXPECT_EQ(readAll(completed->FKey), png);
    // Recovered files may be private, so the work file can be read and written by its owner alone,
    // whatever the umask.
    EXPECT_EQ(fs::status(completed->FKey).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Taken over, the work file stays; left in the event, it goes with it.
    std::unique_ptr<Files::File> taken = std::move(completed->FWorkFile);
    completed.reset();
    EXPECT_TRUE(fs::exists(recoverable->FKey));
    // Ends the File object but not the file on disk: the last count of this test still finds it.
    // Deleting is the event's job, and only while it holds the file.
    taken.reset();

    // Cancelled by the engine (abort, then the call): the same key, and the file is gone.
    KN::RecoverableFile lost = contentFile(5000);
    // A size of 5000 is announced but only 10 bytes are written, as when a scan is stopped in the
    // middle of a file.
    ASSERT_TRUE(thread.handleFileRecoverableEvent(&lost, &writer));
    ASSERT_TRUE(writer->write(png.data(), 10));
    writer->abort();
    EXPECT_TRUE(thread.handleFileRecoveryCanceledEvent(&lost, writer));
    auto second = popAs<ScanThreadEventFileRecoverableContent>(thread, steFileRecoverableContent);
    auto canceled = popAs<ScanThreadEventFileRecoveryCanceled>(thread, steFileRecoveryCanceled);
    ASSERT_TRUE(second && canceled);
    EXPECT_EQ(canceled->FKey, second->FKey);
    EXPECT_EQ(canceled->FResult, ErrorCodes::resCancelled) << "a stop, not a loss";
    EXPECT_FALSE(fs::exists(second->FKey));

    // Completed but never taken: deleting the event deletes the work file.
    KN::RecoverableFile kept = contentFile(10);
    ASSERT_TRUE(thread.handleFileRecoverableEvent(&kept, &writer));
    ASSERT_TRUE(writer->write(png.data(), 10));
    EXPECT_TRUE(thread.handleFileRecoveryCompletedEvent(&kept, writer));
    // Asked for by the base class, which is enough here because only the key is needed.
    auto third = popAs<ScanThreadEventFileRecoverable>(thread, steFileRecoverableContent);
    ASSERT_TRUE(third);
    EXPECT_TRUE(fs::exists(third->FKey));
    // popEvent hands over ownership, so deleting its result is all it takes to discard the
    // completed event along with its work file.
    delete thread.popEvent();
    EXPECT_FALSE(fs::exists(third->FKey));
    EXPECT_EQ(thread.popEvent(), nullptr);
    EXPECT_EQ(rig.workFiles(), 1u) << "only the file taken over is left";
}

TEST(ScanThreadTest, FileSystemFilesCarryTheirOrigin)
{
    Rig rig;
    auto impl = std::make_unique<KN::RecoverableFileImpl>();
    // This flag makes the handler send the file system event, which carries name, path and deleted
    // state, in place of the content event.
    impl->FContentRecovered = false;
    impl->FName = "IMG_0001.JPG";
    impl->FFileSystem = "FAT32";
    impl->FOriginalPath = "DCIM/100CANON/";
    impl->FDeleted = true;
    impl->FSize = 77;
    KN::RecoverableFile file(std::move(impl));
    KN::FileWriter* writer = nullptr;
    ASSERT_TRUE(rig.Thread->handleFileRecoverableEvent(&file, &writer));
    auto event = popAs<ScanThreadEventFileRecoverableFileSystem>(*rig.Thread, steFileRecoverableFileSystem);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->FName, "IMG_0001.JPG");
    EXPECT_EQ(event->FFileSystem, "FAT32");
    EXPECT_EQ(event->FOriginalPath, "DCIM/100CANON/");
    EXPECT_TRUE(event->FOriginalDeleted);
    EXPECT_EQ(event->FSize, 77u);
    // Nothing has been written yet, so the 77 bytes can only come from making the file at its full
    // size beforehand.
    EXPECT_EQ(fs::file_size(event->FKey), 77u) << "the work file is made at the file's size";
    // Neither finished nor aborted, the writer still owns the file. The recoverable event only
    // names it, so deleting that event would not remove it.
    delete writer;
    EXPECT_FALSE(fs::exists(event->FKey)) << "a writer that still holds its file deletes it";
}

TEST(ScanThreadTest, TheThirtyThirdEventWaitsForTheGUI)
{
    Rig rig;
    std::atomic<int> offered { 0 };
    // Sized in advance, so each slot keeps its address while the engine thread fills it. The slots
    // are read only after the join.
    std::vector<KN::FileWriter*> writers(33, nullptr);
    std::vector<std::unique_ptr<KN::RecoverableFile>> files;
    for (int i = 0; i < 33; ++i)
        files.push_back(newContentFile(16, uint64_t(i) * 512));
    // The offering needs a thread of its own, because the 33rd call blocks until this one pops an
    // event.
    std::thread engine([&] {
        for (int i = 0; i < 33; ++i) {
            EXPECT_TRUE(rig.Thread->handleFileRecoverableEvent(files[size_t(i)].get(), &writers[size_t(i)]));
            ++offered;
        }
    });
    waitUntil([&] { return offered.load() == 32; });
    // Reaching 32 does not yet show that the next call waits. The pause gives it time to get
    // through, which the check after it would notice.
    settle();
    EXPECT_EQ(offered.load(), 32);
    // Frees one place, which lets the 33rd call return. The queue then holds 33 - 1 = 32 events
    // again.
    delete rig.Thread->popEvent();
    engine.join();
    EXPECT_EQ(offered.load(), 33);
    int left = 0;
    while (ScanThreadEvent* event = rig.Thread->popEvent()) {
        ++left;
        delete event;
    }
    EXPECT_EQ(left, 32);
    // The writers still hold their files, so deleting them removes all 33, including the one whose
    // event was discarded first.
    for (KN::FileWriter* writer : writers)
        delete writer;
    EXPECT_EQ(rig.workFiles(), 0u);
}

TEST(ScanThreadTest, CancelDoesNotEndAPause)
{
    Rig rig;
    ScanThread& thread = *rig.Thread;
    // Set before the engine thread starts, so its very first call finds the pause and has to wait.
    thread.pause();
    EXPECT_TRUE(thread.isPaused());
    std::atomic<bool> returned { false };
    std::thread engine([&] {
        // The answer is true although the thread has been cancelled by then. The cancel shows in
        // the refusal of the next file, further down.
        EXPECT_TRUE(thread.progress(1, 2, 0, 0));
        returned = true;
    });
    settle();
    EXPECT_FALSE(returned.load());
    thread.cancel();
    settle();
    EXPECT_FALSE(returned.load()) << "a cancel alone leaves the pause";
    EXPECT_TRUE(thread.isPaused());
    thread.resume();
    engine.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(thread.isPaused());

    // Cancelled, the next file is refused.
    KN::RecoverableFile file = contentFile(10);
    // Starts as a value other than null, so the last check proves that a refusal clears it. The
    // pointer is not followed.
    KN::FileWriter* writer = reinterpret_cast<KN::FileWriter*>(1);
    EXPECT_FALSE(thread.handleFileRecoverableEvent(&file, &writer));
    EXPECT_EQ(writer, nullptr);
}

// The held time runs while a handler waits in a pause, not while the pause waits for the
// engine's next call, and not twice for two waiting handlers; it stays after the resume.
TEST(ScanThreadTest, HeldTimeCountsWhileHandlersWait)
{
    Rig rig;
    ScanThread& thread = *rig.Thread;
    // Atomic because the clock is also read by the threads that call the handlers, while this
    // thread moves it.
    std::atomic<uint64_t> now { 1000 };
    thread.setClock([&] { return now.load(); });
    EXPECT_TRUE(thread.progress(1, 4, 0, 0));
    now = 5000;
    EXPECT_EQ(thread.heldMicros(), 0u) << "not paused";
    thread.pause();
    now = 6000;
    EXPECT_EQ(thread.heldMicros(), 0u) << "paused, the engine not yet held";
    std::thread engine([&] { EXPECT_TRUE(thread.progress(2, 4, 0, 0)); });
    // The clock must stay at 6000 until the handler is seen waiting, since that moment starts the
    // count. Thus 9000 - 6000 = 3000 below.
    waitUntil([&] { return thread.isHolding(); });
    now = 9000;
    EXPECT_EQ(thread.heldMicros(), 3000u);
    std::atomic<bool> writerCalled { false };
    std::thread writer([&] {
        // Set just before the call, so it shows only that the second handler is about to wait. The
        // sum is 10000 - 6000 = 4000 whether or not it already waits; counting it separately could
        // only add to that.
        writerCalled = true;
        EXPECT_TRUE(thread.currentSector(0, 1));
    });
    waitUntil([&] { return writerCalled.load(); });
    now = 10000;
    EXPECT_EQ(thread.heldMicros(), 4000u) << "two waiting handlers hold the engine once";
    thread.resume();
    engine.join();
    writer.join();
    // Both callers have been joined, so no handler is left waiting. The clock then jumps by
    // another 10000 without changing the sum.
    EXPECT_FALSE(thread.isHolding());
    now = 20000;
    EXPECT_EQ(thread.heldMicros(), 4000u) << "the time after the resume is the scan's";
}

TEST(ScanThreadTest, AccessDeniedIsTriedAgainAfterResume)
{
    Rig rig;
    // The only volume's scratch folder cannot be made: access denied.
    const std::string plain = rig.Folder / "plain";
    // A plain file stands where the volume's folder should be, so no scratch folder can be made
    // beneath it, whatever rights the user running the test has.
    std::ofstream(plain) << "x";
    rig.Work->initVolumeList({ { { plain }, true } });
    ScanThread& thread = *rig.Thread;
    KN::RecoverableFile file = contentFile(10);
    KN::FileWriter* writer = nullptr;
    // The answer starts as true, so the false checked at the end must have come from the handler.
    std::atomic<bool> answer { true }, returned { false };
    // Runs in its own thread because the call does not return while access is denied: it suspends
    // and waits for resume or cancel.
    std::thread engine([&] {
        answer = thread.handleFileRecoverableEvent(&file, &writer);
        returned = true;
    });
    waitUntil([&] { return thread.isAccessSuspended(); });
    EXPECT_TRUE(thread.isPaused());
    EXPECT_FALSE(thread.isSpaceSuspended());
    thread.resume();
    // The retry finds no usable volume and suspends again.
    waitUntil([&] { return thread.isAccessSuspended(); });
    EXPECT_FALSE(returned.load());
    // A cancel ends this suspension without a resume, unlike a pause set by the user, which it
    // leaves in place.
    thread.cancel();
    engine.join();
    EXPECT_FALSE(answer.load());
    EXPECT_EQ(writer, nullptr);
    EXPECT_FALSE(thread.isAccessSuspended());
    // A file that got no work file is not announced, so the listener's side hears nothing of the
    // refused call.
    EXPECT_EQ(thread.popEvent(), nullptr);
}

// Three files with two events each make 6, well below the queue's 32, so the calls return although
// nobody pops.
TEST(ScanThreadTest, EventsLeftInADestroyedThreadDeleteTheirWorkFiles)
{
    Rig rig;
    for (int i = 0; i < 3; ++i) {
        KN::RecoverableFile file = contentFile(1000);
        KN::FileWriter* writer = nullptr;
        ASSERT_TRUE(rig.Thread->handleFileRecoverableEvent(&file, &writer));
        ASSERT_TRUE(rig.Thread->handleFileRecoveryCompletedEvent(&file, writer));
    }
    EXPECT_EQ(rig.workFiles(), 3u);
    // Destroying the thread deletes the events still queued, and each completed event deletes the
    // work file it holds.
    rig.Thread.reset();
    EXPECT_EQ(rig.workFiles(), 0u);
}

namespace {

// Path is relative to the source root. The rest tells the image builder as what kind of content
// the file is placed.
struct Sample {
    const char* Path;
    const char* ClassSuffix;
    const ContentRecognition::ContentTypeDefinition* Definition;
    FileInf::EFileType Type;
};

/// Real pictures with random data between them, and how many blocks there are.
struct PictureImage {
    PictureImage()
        : Builder(1600)
    {
        using namespace ContentRecognition;
        const Sample samples[] = {
            { "contentrecognition/tests/data/jfif_cjpeg_160x120.jpg", "JFIFJPEG", &DefinitionJFIFJPEG, FileInf::ftJFIFJPEG },
            { "contentrecognition/tests/data/exif_first_160x120.jpg", "ExifJPEG", &DefinitionExifJPEG, FileInf::ftExifJPEG },
            { "fileinf/tests/data/png_rgb8_64x48.png", "PortableNetworkGraphics", &DefinitionPortableNetworkGraphics,
                FileInf::ftPNG },
            { "fileinf/tests/data/gif89_64x48.gif", "GraphicsInterchangeFormat", &DefinitionGraphicsInterchangeFormat,
                FileInf::ftGIF },
        };
        // The next free block, moved on after each sample so that files and random gaps do not
        // overlap.
        uint64_t block = 3;
        uint32_t seed = 1;
        // Each sample several times, so that the scan passes more than 32 events.
        for (int round = 0; round < 5; ++round) {
            for (const Sample& sample : samples) {
                const auto bytes
                    = ScanFakes::ImageBuilder::readFile(std::string(TEST_SOURCE_ROOT) + "/" + sample.Path);
                Builder.placeFile(block, bytes, sample.ClassSuffix, *sample.Definition, sample.Type);
                // The same four files return in each round, so Types keeps one entry per content
                // while Count goes on to 5 × 4 = 20. With two events for each file the scan sends
                // 40, more than the queue of 32 holds.
                Types[sha(bytes)] = sample.Type;
                ++Count;
                // Rounds up to whole blocks: 1000 bytes give 1511 ÷ 512 = 2, so the random data
                // starts behind the file's last, partly filled block.
                const uint64_t used = (bytes.size() + 511) / 512;
                Builder.placeRandom(block + used, 8, seed++);
                block += used + 8;
            }
        }
        // The stream is a temporary, closed at the end of the statement, so the image is complete
        // before a test opens it.
        Path = Folder / "pictures.img";
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Builder.bytes().data()), std::streamsize(Builder.bytes().size()));
    }

    ScratchFolder Folder;
    ScanFakes::ImageBuilder Builder;
    std::map<std::string, FileInf::EFileType> Types;
    size_t Count = 0;
    std::string Path;
};

} // namespace

TEST(ScanThreadTest, AWholeScanFillsWorkFilesByteExact)
{
    PictureImage image;
    Rig rig(image.Path);
    // The path is also the device name given to the Rig. The two must match, or the scan ends with
    // resNotFound.
    ASSERT_EQ(rig.Engine.addVirtualDevice(image.Path, 512, 0, 0), ErrorCodes::resOK);
    ASSERT_EQ(rig.Engine.rescanDevices(), ErrorCodes::resOK);
    ASSERT_TRUE(rig.Thread->start());

    // As the GUI's tick takes them, without its limit.
    std::set<std::string> open;
    std::vector<std::unique_ptr<ScanThreadEventFileRecoveryCompleted>> completed;
    int recoverable = 0;
    const auto drain = [&] {
        while (ScanThreadEvent* raw = rig.Thread->popEvent()) {
            std::unique_ptr<ScanThreadEvent> event(raw);
            if (event->FType == steFileRecoverableContent) {
                ++recoverable;
                EXPECT_TRUE(open.insert(static_cast<ScanThreadEventFileRecoverable&>(*event).FKey).second);
            } else if (event->FType == steFileRecoveryCompleted) {
                // The cast relies on the type number just checked. The event is kept, not deleted,
                // since it owns the work file that is read after the scan.
                auto* done = static_cast<ScanThreadEventFileRecoveryCompleted*>(event.release());
                completed.emplace_back(done);
                EXPECT_EQ(open.erase(done->FKey), 1u) << "announced before it completes";
            } else {
                ADD_FAILURE() << "event " << event->FType;
            }
        }
    };
    // Events must be taken while the scan runs, as it stops at 32 waiting ones and would not end.
    while (rig.Thread->isRunning()) {
        drain();
        std::this_thread::yield();
    }
    // The thread may queue its last events after the loop's final drain and then end, so one more
    // is needed.
    drain();
    EXPECT_EQ(rig.Thread->getResult(), ErrorCodes::resOK);
    EXPECT_EQ(rig.Thread->getCurrentProgress(), 1.0f);
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(size_t(recoverable), image.Count);
    ASSERT_EQ(completed.size(), image.Count);
    for (const auto& done : completed) {
        const auto bytes = readAll(done->FKey);
        // Finding the hash among the samples proves the whole content equal. The type is then
        // compared with the one stored for that content.
        ASSERT_TRUE(image.Types.count(sha(bytes))) << done->FKey << " is not byte-exact";
        EXPECT_EQ(done->FFileInfo->fileType(), image.Types[sha(bytes)]) << done->FKey;
    }
    // The events still own their work files, so dropping them must empty the scratch folder.
    completed.clear();
    EXPECT_EQ(rig.workFiles(), 0u);
}

/// Files of one content type as their writers made them, random data between them.
struct FoundFilesImage {
    // Works like the picture image but places each file once and remembers it by name. The test
    // takes Names.size() as the number of files, so the contents must differ from one another.
    FoundFilesImage(std::initializer_list<const char*> names, const std::string& classSuffix,
        const ContentRecognition::ContentTypeDefinition& definition, FileInf::EFileType type,
        const std::string& folder = "fileinf/tests/data/")
        : Builder(800)
    {
        uint64_t block = 3;
        uint32_t seed = 1;
        for (const char* name : names) {
            const auto bytes
                = ScanFakes::ImageBuilder::readFile(std::string(TEST_SOURCE_ROOT) + "/" + folder + name);
            Builder.placeFile(block, bytes, classSuffix, definition, type);
            Names[sha(bytes)] = name;
            // Whole blocks again, with 8 blocks of random data behind each file and a new seed for
            // each gap.
            const uint64_t used = (bytes.size() + 511) / 512;
            Builder.placeRandom(block + used, 8, seed++);
            block += used + 8;
        }
        Path = Folder / "found.img";
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Builder.bytes().data()), std::streamsize(Builder.bytes().size()));
    }

    ScratchFolder Folder;
    ScanFakes::ImageBuilder Builder;
    std::map<std::string, std::string> Names;
    std::string Path;
};

// The scan's walk of an archive, a movie, a picture, a camera's photo or a document tells its copy's
// identification: each is walked once in the whole scan, and its copy is identified as identifying it
// afresh does.
TEST(ScanThreadTest, EachFileIsWalkedOnceAndIdentifiedAsItsCopy)
{
    struct Case {
        const char* Format;
        FoundFilesImage Image;
        // A counter that runs for the whole process and is not reset between cases, so only the
        // difference over one scan means anything.
        uint64_t (*Walks)(); // the format's walks in the process so far
    };
    Case cases[] = {
        { "ZIP",
            FoundFilesImage({ "zip_plain_comment.zip", "zip_descriptors.zip", "zip_encrypted.zip", "zip_package.jar",
                                "zip_pandoc.docx", "zip_openpyxl.xlsx", "zip_python.odt", "zip_staroffice.sxc",
                                "zip_libreoffice.ods", "office_docx_streamed.docx",
                                "office_odt_mimetype_late_deflated.odt" },
                "ZIP", ContentRecognition::DefinitionZIP, FileInf::ftZIP),
            &FileInf::ZIPParser::centralDirectoryWalks },
        { "QuickTime",
            FoundFilesImage({ "qt_h264_aac_160x120.mp4", "qt_h264_aac_160x120_faststart.mp4",
                                "qt_h264_aac_160x120.mov", "qt_h264_160x120.m4v", "qt_aac_stereo.m4a",
                                "qt_h263_aac_128x96.3gp" },
                "QuickTime", ContentRecognition::DefinitionQuickTime, FileInf::ftMP4),
            &FileInf::QTParserNew::contiguousWalks },
        { "JFIF",
            FoundFilesImage({ "cjpeg_rgb_64x48.jpg", "cjpeg_gray_restart_40x30.jpg", "cjpeg_progressive_48x32.jpg",
                                "im_gradient_80x60.jpg" },
                "JFIFJPEG", ContentRecognition::DefinitionJFIFJPEG, FileInf::ftJFIFJPEG),
            &FileInf::JPEGParser::pictureWalks },
        // cjpeg's pictures given Exif data by exiftool, alone, after a JFIF segment and with a
        // thumbnail, and stereo pairs whose first picture holds an MPF index
        { "Exif",
            FoundFilesImage({ "exif_jfif_64x48.jpg", "exif_thumbnail_64x48.jpg", "mpo_pair_64x48.mpo" }, "ExifJPEG",
                ContentRecognition::DefinitionExifJPEG, FileInf::ftExifJPEG),
            &FileInf::JPEGParser::pictureWalks },
        { "Exif",
            FoundFilesImage({ "exif_first_160x120.jpg", "exif_after_jfif_160x120.jpg", "exif_thumbnail_160x120.jpg",
                                "mpo_stereo_160x120.mpo" },
                "ExifJPEG", ContentRecognition::DefinitionExifJPEG, FileInf::ftExifJPEG,
                "contentrecognition/tests/data/"),
            &FileInf::JPEGParser::pictureWalks },
        { "PDF",
            FoundFilesImage({ "doc_gs.pdf", "doc_incremental.pdf", "doc_qpdf_linearized.pdf", "doc_line.eps" }, "PDF",
                ContentRecognition::DefinitionPDF, FileInf::ftPDF),
            &FileInf::PDFParser::documentWalks },
    };
    for (Case& test : cases) {
        const FoundFilesImage& image = test.Image;
        // Each case gets its own engine, thread and scratch folder, so events or files of one
        // format cannot be counted in the next.
        Rig rig(image.Path);
        ASSERT_EQ(rig.Engine.addVirtualDevice(image.Path, 512, 0, 0), ErrorCodes::resOK) << test.Format;
        ASSERT_EQ(rig.Engine.rescanDevices(), ErrorCodes::resOK) << test.Format;
        const uint64_t walksBefore = test.Walks();
        ASSERT_TRUE(rig.Thread->start()) << test.Format;
        std::vector<std::unique_ptr<ScanThreadEventFileRecoveryCompleted>> completed;
        const auto drain = [&] {
            while (ScanThreadEvent* raw = rig.Thread->popEvent()) {
                std::unique_ptr<ScanThreadEvent> event(raw);
                // The announcing events are simply deleted here. They only name the work file, so
                // dropping them does not harm it.
                if (event->FType == steFileRecoveryCompleted)
                    completed.emplace_back(static_cast<ScanThreadEventFileRecoveryCompleted*>(event.release()));
            }
        };
        while (rig.Thread->isRunning()) {
            drain();
            std::this_thread::yield();
        }
        drain();
        // Taken after the thread has ended, so that the scan's last walk is included, and before
        // the files are identified afresh below, which may walk them again and raise the same
        // counter.
        const uint64_t walks = test.Walks() - walksBefore;
        EXPECT_EQ(rig.Thread->getResult(), ErrorCodes::resOK) << test.Format;
        ASSERT_EQ(completed.size(), image.Names.size()) << test.Format;
        EXPECT_EQ(walks, image.Names.size()) << test.Format << ": each file is walked once in the whole scan";

        std::set<std::string> seen;
        for (const auto& done : completed) {
            const auto bytes = readAll(done->FKey);
            ASSERT_TRUE(image.Names.count(sha(bytes))) << done->FKey << " is not byte-exact";
            const std::string& name = image.Names.at(sha(bytes));
            seen.insert(name);
            // Identified from the bytes read back, without anything the scan has learned, to give
            // an independent result to compare with.
            const std::unique_ptr<FileInf::FileInfo> fresh = FileInf::identifyBuffer(bytes.data(), bytes.size());
            EXPECT_NE(fresh->fileType(), FileInf::ftUnknown) << name;
            // Compares each info element both for presence and for its text, so a value that the
            // scan's walk dropped, added or changed is reported by name.
            for (int32_t i = 0; i < FileInf::ieCount; ++i) {
                const auto element = FileInf::EInfoElement(i);
                EXPECT_EQ(done->FFileInfo->isPresent(element), fresh->isPresent(element))
                    << name << " " << FileInf::FileInfo::elementName(element);
                EXPECT_EQ(done->FFileInfo->valueText(element), fresh->valueText(element))
                    << name << " " << FileInf::FileInfo::elementName(element);
            }
        }
        // The number of files alone would also fit if one came back twice and another not at all.
        // The set of names rules that out.
        EXPECT_EQ(seen.size(), image.Names.size()) << test.Format;
        completed.clear();
    }
}

TEST(ScanThreadTest, DestroyingAPausedScanEndsIt)
{
    PictureImage image;
    Rig rig(image.Path);
    ASSERT_EQ(rig.Engine.addVirtualDevice(image.Path, 512, 0, 0), ErrorCodes::resOK);
    ASSERT_EQ(rig.Engine.rescanDevices(), ErrorCodes::resOK);
    // Paused before the start, so the scan is held at the first handler call that honours the
    // pause.
    rig.Thread->pause();
    ASSERT_TRUE(rig.Thread->start());
    // The destructor has to end the scan although it is paused and nobody resumes it. A cancel
    // alone would leave it waiting, and this line would not return.
    rig.Thread.reset();
    // The engine belongs to the Rig and outlives the thread, so it can still be asked whether the
    // scan has ended.
    EXPECT_FALSE(rig.Engine.isScanning());
    EXPECT_EQ(rig.workFiles(), 0u);
}
