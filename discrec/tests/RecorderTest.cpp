// Recorders through the manager: what the drive answers becomes the load state, media type and
// free space the burn controller acts on; a drive that cannot be opened stays listed without
// properties; lookups match IDs byte for byte.
#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/DeviceImpl.h"
#include "discrec/src/DiscRec/Manager.h"
#include "discrec/tests/FakeDrives.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace DiscRec;
using DiscRecTest::FakeDrives;

namespace {

// Drives the recorder classes against a fake set of drives instead of hardware. Apart from the
// last test, which only checks enumeration names, the tests fill a FakeDrives, hand it to a
// Manager as a shared pointer, rescan, and then question the Device objects the manager lists. The
// test keeps its own pointer to the fake, so a disc inserted after the rescan is seen by the next
// question to the device. LoadStateCases feeds a parameterised test that runs once per row; the
// other tests build their drives and media in their own bodies.
struct LoadStateCase {
    const char* name;
    EDiscStatus status;
    int32_t profile;
    // Decides the outcome only together with dsBlank: profile 0x1A turns from LoadedBlank to
    // LoadedNotBlank when this is true, while write-once 0x11 stays LoadedBlank.
    bool fileSystem;
    EMediaLoadState expected;
};

// clang-format off
const LoadStateCase LoadStateCases[] = {
    {"BlankDVDR",                 dsBlank,      0x11,   false, LoadedBlank},
    {"BlankDVDRWithStrayData",    dsBlank,      0x11,   true,  LoadedBlank},      // write-once media cannot hold it
    {"EmptyDVDPlusRW",            dsBlank,      0x1A,   false, LoadedBlank},
    {"DVDPlusRWHoldingISO",       dsBlank,      0x1A,   true,  LoadedNotBlank},
    {"DVDRAMHoldingUDF",          dsBlank,      0x12,   true,  LoadedNotBlank},
    {"RestrictedDVDRWHoldingISO", dsBlank,      0x13,   true,  LoadedNotBlank},
    {"DVDPlusRWDLHoldingISO",     dsBlank,      0x2A,   true,  LoadedNotBlank},
    {"BDRRandomHoldingISO",       dsBlank,      0x42,   true,  LoadedNotBlank},
    {"BDREHoldingISO",            dsBlank,      0x43,   true,  LoadedNotBlank},
    {"HDDVDRAMHoldingISO",        dsBlank,      0x52,   true,  LoadedNotBlank},
    {"FileHoldingISO",            dsBlank,      0xFFFF, true,  LoadedNotBlank},
    {"Appendable",                dsAppendable, 0x09,   false, LoadedNotBlank},
    {"Full",                      dsFull,       0x09,   false, InvalidMedia},
    {"Unsuitable",                dsUnsuitable, 0x08,   false, IncompatibleMedia},
    {"Empty",                     dsEmpty,      0,      false, NoMedia},
    {"NotYetKnown",               dsUnready,    0,      false, BecomingReady},
    {"Ungrabbed",                 dsUngrabbed,  0,      false, Unknown},
};
// clang-format on

void PrintTo(const LoadStateCase& c, std::ostream* out) { *out << c.name; }

// Holds no state of its own; the drives and the manager are made in the test body, so no row can
// influence another.
class LoadStateTableTest : public testing::TestWithParam<LoadStateCase> { };

TEST_P(LoadStateTableTest, DriveAnswerBecomesLoadState)
{
    const LoadStateCase& c = GetParam();
    auto drives = std::make_shared<FakeDrives>();
    // Starts from a well-formed blank disc of the row's profile and then overwrites just the two
    // fields the row varies.
    MediaStatus status = DiscRecTest::blankDisc(1000, c.profile);
    status.FStatus = c.status;
    status.FHoldsFileSystem = c.fileSystem;
    drives->insert(status);
    Manager manager(drives);
    manager.rescanDevices();
    // An assertion rather than an expectation, because getDeviceAt throws for an index past the
    // end of the list.
    ASSERT_EQ(manager.getDeviceCount(), 1);
    EXPECT_EQ(manager.getDeviceAt(0).loadState(), c.expected);
}

// The row's name becomes part of the test name, so a new row needs a unique name made of letters
// and digits only; googletest rejects blanks and duplicates.
INSTANTIATE_TEST_SUITE_P(Media, LoadStateTableTest, testing::ValuesIn(LoadStateCases),
    [](const auto& info) { return std::string(info.param.name); });

// The load state is meant to be polled, so an unchanged answer must not fill the log, yet every
// poll has to reach the drive.
TEST(RecorderTest, DriveThatCannotBeAskedIsUnknownAndLoggedOnce)
{
    auto drives = std::make_shared<FakeDrives>();
    drives->insert(MediaStatus {}); // not queried
    Manager manager(drives);
    manager.rescanDevices();
    Device* device = &manager.getDeviceAt(0);
    // Created after the rescan, so that the counts below concern the polls alone.
    LogTest::LogCapture log;
    for (int poll = 0; poll < 5; ++poll)
        EXPECT_EQ(device->loadState(), Unknown);
    // The same Device must notice the change from an unreadable state to a blank disc without
    // another rescan.
    drives->insert(DiscRecTest::blankDisc(10));
    for (int poll = 0; poll < 5; ++poll)
        EXPECT_EQ(device->loadState(), LoadedBlank);
    // Ten polls leave one message of each kind: one for the five failed answers and one for the
    // five that told the medium.
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                  [](const std::string& m) { return m.starts_with("get_CurrentMediaStatus"); }),
        1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                  [](const std::string& m) { return m.starts_with("MS "); }),
        1);
    // Five polls before the insert and five after it make 10, so a poll costs exactly one query
    // and the rescan costs none.
    EXPECT_EQ(drives->queries(), 10); // never cached
}

TEST(RecorderTest, MediaTypeAndFreeSectorsComeFromTheMedium)
{
    // clang-format off
    const std::pair<int32_t, MediaType> profiles[] = {
        {0x09, CDR}, {0x0A, CDRW}, {0x11, DVDDashR}, {0x12, DVDRAM}, {0x13, DVDDashRW}, {0x14, DVDDashRW},
        {0x15, DVDDashRDualLayer}, {0x16, DVDDashRDualLayer}, {0x1A, DVDPlusRW}, {0x1B, DVDPlusR},
        {0x2A, DVDPlusRWDualLayer}, {0x2B, DVDPlusRDualLayer}, {0x41, BDR}, {0x42, BDR}, {0x43, BDRE},
        {0x51, HDDVDR}, {0x52, HDDVDRAM}, {0x08, Unsupported}, {0x10, Unsupported}, {0x40, Unsupported},
        {0, Unsupported}, {0xFFFF, Unsupported},
    };
    // clang-format on
    auto drives = std::make_shared<FakeDrives>();
    Manager manager(drives);
    manager.rescanDevices();
    Device* device = &manager.getDeviceAt(0);
    // One Device serves for all the profiles, so a media type remembered from the previous disc
    // would fail at the next entry.
    for (const auto& [profile, type] : profiles) {
        drives->insert(DiscRecTest::blankDisc(0, profile));
        EXPECT_EQ(device->mediaType(), type) << "profile " << profile;
    }
    MediaStatus status = DiscRecTest::blankDisc(0);
    // 4700372992 is 2295104 sectors of 2048 bytes; the 2047 bytes added are one short of another
    // sector, so rounding up would give 2295105.
    status.FAvailableBytes = 4700372992 + 2047; // a part sector is no free sector
    drives->insert(status);
    EXPECT_EQ(device->freeSectors(), 2295104);
}

TEST(RecorderTest, RecorderNeedsAWritableProfile)
{
    auto drives = std::make_shared<FakeDrives>();
    DiscRec::DriveIdentity reader { "/dev/sr0", "DVD-ROM", "V", "1", "sr0", { "/media/disc" }, { 0x08, 0x10 },
        true };
    // A single writable profile is enough: 0x43 makes this drive a recorder although it also lists
    // 0x08, which the reader above has too.
    DiscRec::DriveIdentity writer { "/dev/sr1", "BD-RE", "V", "1", "sr1", {}, { 0x08, 0x43 }, true };
    DiscRec::DriveIdentity closed { "/dev/sr2", "", "", "", "", {}, {}, false };
    drives->setDrives({ reader, writer, closed });
    // The closed drive is given a disc on purpose: NoMedia below then shows that the device does
    // not ask a drive that could not be opened.
    drives->insert(DiscRecTest::blankDisc(100), "/dev/sr2");
    Manager manager(drives);
    manager.rescanDevices();
    ASSERT_EQ(manager.getDeviceCount(), 3);
    EXPECT_FALSE(manager.getDeviceAt(0).isRecorder());
    EXPECT_EQ(manager.getDeviceAt(0).getVolumePathNameCount(), 1u);
    EXPECT_EQ(manager.getDeviceAt(0).getVolumePathName(0), "/media/disc");
    // The only valid index is 0, since the reader has one mount path.
    EXPECT_THROW(manager.getDeviceAt(0).getVolumePathName(1), std::out_of_range);
    EXPECT_TRUE(manager.getDeviceAt(1).isRecorder());
    EXPECT_EQ(manager.getDeviceAt(1).getProductID(), "BD-RE");

    // Listed although it could not be opened: no properties, no medium, nothing to eject.
    Device* device = &manager.getDeviceAt(2);
    EXPECT_FALSE(device->isRecorder());
    EXPECT_EQ(device->loadState(), NoMedia);
    EXPECT_EQ(device->mediaType(), Unsupported);
    EXPECT_EQ(device->freeSectors(), 0);
    EXPECT_EQ(device->eject(), ErrorCodes::resUnhandledOSError);
    EXPECT_EQ(device->closeTray(), ErrorCodes::resUnhandledOSError);
    // Covers the whole test: neither the rescan nor the questions to the closed device may cause a
    // media query.
    EXPECT_EQ(drives->queries(), 0);
    EXPECT_THROW(manager.getDeviceAt(3), std::out_of_range);
}

TEST(RecorderTest, LookupMatchesWholeIDsOnly)
{
    auto drives = std::make_shared<FakeDrives>();
    // One ID is the beginning of the other and the shorter is listed first, so a search for
    // /dev/sr10 that compared only the listed ID's length would stop at the wrong drive.
    DiscRec::DriveIdentity first { "/dev/sr1", "", "", "", "", {}, { 0x09 }, true };
    DiscRec::DriveIdentity second { "/dev/sr10", "", "", "", "", {}, { 0x09 }, true };
    drives->setDrives({ first, second });
    Manager manager(drives);
    manager.rescanDevices();
    EXPECT_EQ(manager.getDevice("/dev/sr10"), &manager.getDeviceAt(1));
    EXPECT_EQ(manager.getDevice("/dev/sr1"), &manager.getDeviceAt(0));
    LogTest::LogCapture log;
    // Each of these fails in its own way: a prefix of both IDs, an unlisted number, an ID that
    // extends a listed one, a different letter case, and the empty text, which is a prefix of
    // everything.
    for (const char* id : { "/dev/sr", "/dev/sr2", "/dev/sr100", "/dev/SR1", "" })
        EXPECT_EQ(manager.getDevice(id), nullptr) << id;
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Didn't find device /dev/sr2"), messages.end());
}

TEST(RecorderTest, NoDrivesGiveAnEmptyList)
{
    auto drives = std::make_shared<FakeDrives>();
    drives->setDrives({});
    Manager manager(drives);
    // Must exist before the rescan here, because the device count is logged during it.
    LogTest::LogCapture log;
    manager.rescanDevices();
    EXPECT_EQ(manager.getDeviceCount(), 0);
    EXPECT_EQ(manager.getDevice("/dev/sr0"), nullptr);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "DiscMaster.Count = 0"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Didn't find device /dev/sr0"), messages.end());
}

TEST(RecorderTest, NamesOfTheEnumerations)
{
    EXPECT_STREQ(loadStateName(LoadedBlank), "LoadedBlank");
    // Values outside an enumeration must still give a printable name; the -1 below tests the lower
    // end, where a bare table lookup would read before the table.
    EXPECT_STREQ(loadStateName(EMediaLoadState(13)), "<Unknown>");
    EXPECT_STREQ(mediaTypeName(BDRE), "BDRE");
    EXPECT_STREQ(mediaTypeName(MediaType(-1)), "<Unknown>");
    EXPECT_STREQ(recordingStateName(Completed), "Completed");
    EXPECT_STREQ(recordingStateName(ERecordingState(7)), "<Unknown>");
}

} // namespace
