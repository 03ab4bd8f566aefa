// The recorded identity of a device: every field tells devices apart, and the log line shows
// them all.
#include "tsl/src/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <functional>

// Changes one field at a time in a copy of a filled identity and expects the copy to differ. A
// field dropped from the comparison fails under its own label.
TEST(DeviceIdentityTest, EveryFieldTellsDevicesApart)
{
    DeviceIdentity base;
    base.FMajor = 7;
    base.FMinor = 3;
    base.FSize = 1048576;
    base.FLogicalBlockSize = 512;
    base.FLoop = true;
    base.FLoopBackingDevice = 0xFE01;
    base.FLoopBackingInode = 4711;
    // Each new value must differ from the one in base, or from the default where base sets none:
    // the size goes from 1048576 to 1049088, the minor number from 3 to 4.
    const std::pair<const char*, std::function<void(DeviceIdentity&)>> changes[] = {
        { "minor", [](DeviceIdentity& id) { id.FMinor = 4; } },
        { "size", [](DeviceIdentity& id) { id.FSize += 512; } },
        { "block size", [](DeviceIdentity& id) { id.FLogicalBlockSize = 4096; } },
        { "model", [](DeviceIdentity& id) { id.FModel = "X"; } },
        { "serial", [](DeviceIdentity& id) { id.FSerial = "X"; } },
        { "wwn", [](DeviceIdentity& id) { id.FWWN = "naa.1"; } },
        { "partition", [](DeviceIdentity& id) { id.FPartition = true; } },
        { "partition start", [](DeviceIdentity& id) { id.FPartitionStart = 2048; } },
        { "partition size", [](DeviceIdentity& id) { id.FPartitionSize = 2048; } },
        { "backing file",
            [](DeviceIdentity& id) { id.FLoopBackingInode = 4712; } }, // a file of the same size
        { "backing file system", [](DeviceIdentity& id) { id.FLoopBackingDevice = 0xFE02; } },
        { "loop offset", [](DeviceIdentity& id) { id.FLoopOffset = 512; } },
        { "loop limit", [](DeviceIdentity& id) { id.FLoopSizeLimit = 512; } },
    };
    for (const auto& [what, change] : changes) {
        // A fresh copy for each entry, so that an earlier change cannot hide a later field that is
        // not compared.
        DeviceIdentity other = base;
        change(other);
        EXPECT_NE(other, base) << what;
    }
    // The counterpart to the loop: an unchanged copy must be equal, or the inequalities above
    // would prove nothing.
    EXPECT_EQ(DeviceIdentity(base), base);
    EXPECT_TRUE(base.recorded());
    EXPECT_FALSE(DeviceIdentity().recorded());
}

// Compares the whole text, so the order and the separators count too. The numbers all differ,
// which makes two swapped fields visible.
TEST(DeviceIdentityTest, LogLineShowsEveryField)
{
    DeviceIdentity identity;
    identity.FMajor = 259;
    identity.FMinor = 1;
    identity.FSize = 4194304;
    identity.FLogicalBlockSize = 4096;
    identity.FModel = "Card Reader";
    identity.FSerial = "0815";
    identity.FWWN = "naa.5000c500a1b2c3d4";
    identity.FPartition = true;
    identity.FPartitionStart = 2048;
    identity.FPartitionSize = 8192;
    identity.FLoop = true;
    identity.FLoopBackingDevice = 2049;
    identity.FLoopBackingInode = 12;
    identity.FLoopOffset = 1024;
    identity.FLoopSizeLimit = 0;
    EXPECT_EQ(identity.describe(),
        "259:1 size 4194304 block 4096 model 'Card Reader' serial '0815' wwn 'naa.5000c500a1b2c3d4' "
        "partition "
        "2048+8192 loop file 2049/12 offset 1024 limit 0");
    // With the partition and loop flags unset those parts are left out, while empty texts still
    // appear as a pair of quotes.
    EXPECT_EQ(DeviceIdentity().describe(), "0:0 size 0 block 0 model '' serial '' wwn ''");
}
