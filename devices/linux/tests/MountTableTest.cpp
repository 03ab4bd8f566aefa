// The mount table and the volume serials of file-system UUIDs.
#include "devices/linux/src/BlockProbe.h"
#include "devices/linux/src/DeviceEnumerator.h"
#include "devices/linux/src/MountTable.h"

#include <gtest/gtest.h>

using namespace Devices::Linux;

TEST(MountTableTest, RootMountsByDeviceNumberWithEscapesUndone)
{
    MountTable table;
    // The third field is the device number, the fourth the root within the file system and the
    // fifth the mount point; the source follows the lone dash. Escapes are three octal digits: 040
    // is a space, 011 a tab and 134 a backslash.
    table.parse("21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                "40 27 259:2 / /media/My\\040Card\\011Tab rw - vfat /dev/sdb1 rw\n"
                "41 27 259:2 /DCIM /srv/photos rw - vfat /dev/sdb1 rw\n" // a folder: no mount point
                "42 27 259:2 / /mnt/second rw - vfat /dev/sdb1 rw\n"
                "43 27 259:2 / /mnt/second rw - vfat /dev/sdb1 rw\n" // mounted over itself: once
                "garbage\n"
                "44 27 8:1 / /back\\134slash rw - ext4 /dev/sda1 rw\n");
    // Four lines carry 259:2 but two paths remain, in table order: the folder mount is dropped and
    // the repeated path is listed once.
    EXPECT_EQ(table.mountPointsOf("259:2"), (std::vector<std::string> { "/media/My Card\tTab", "/mnt/second" }));
    EXPECT_EQ(table.mountPointsOf("8:1"), std::vector<std::string> { "/back\\slash" });
    EXPECT_EQ(table.mountPointsOf("254:0"), std::vector<std::string> { "/" });
    // 259:20 begins with 259:2, so this fails if numbers are matched by prefix.
    EXPECT_TRUE(table.mountPointsOf("259:20").empty());
    EXPECT_TRUE(table.isMounted("259:2"));
    EXPECT_FALSE(table.isMounted("259:3"));
    EXPECT_EQ(MountTable::unescape("a\\04"), "a\\04"); // cut short: kept as it is
    // Octal 400 is 256, one more than a byte can hold.
    EXPECT_EQ(MountTable::unescape("\\400x"), "\\400x"); // not an octal byte
    EXPECT_FALSE(table.read("/nonexistent/mountinfo"));
    // A failed read also empties the table, so the entries parsed above do not linger as if they
    // were current.
    EXPECT_EQ(table.size(), 0u);
}

TEST(MountTableTest, EveryMountWithRootAndSource)
{
    MountTable table;
    table.parse("27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                "41 27 259:2 /DCIM /srv/my\\040photos rw shared:5 master:1 - vfat /dev/sdb1 rw\n" // a bind mount
                "50 27 0:45 /@home /home rw - btrfs /dev/mapper/crypt\\040root rw\n"
                "51 27 0:46 / /cut rw\n"); // no separator: no source
    const auto& entries = table.entries();
    // Unlike mountPointsOf, entries keeps folder mounts and the line without a separator.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].DeviceNumber, "259:2");
    EXPECT_EQ(entries[1].Root, "/DCIM");
    EXPECT_EQ(entries[1].MountPoint, "/srv/my photos");
    // This line has two optional fields before the dash, so the source cannot be found by counting
    // fields from the start.
    EXPECT_EQ(entries[1].Source, "/dev/sdb1");
    EXPECT_EQ(entries[2].Source, "/dev/mapper/crypt root");
    EXPECT_EQ(entries[3].Source, "");
    EXPECT_TRUE(table.mountPointsOf("259:2").empty()); // a folder is no mount of the volume
}

TEST(MountTableTest, SerialsOfUUIDs)
{
    // A serial is 32 bits shown as two upper-case groups of four digits. A wrong length or a digit
    // such as G gives an empty text, not a partial serial.
    const std::pair<const char*, const char*> cases[] = {
        { "1A2B-3C4D", "1A2B:3C4D" },
        { "0000-f00d", "0000:F00D" },
        { "0123456789ABCDEF", "89AB:CDEF" }, // NTFS: the low 32 bits
        { "2f1c8d4e-8a1b-4b4f-9c4e-0d6f1b2a3c4d", "" },
        { "1A2B-3C4", "" },
        { "1A2B-3C4G", "" },
        { "", "" },
    };
    for (const auto& [uuid, serial] : cases)
        EXPECT_EQ(BlockProbe::serialOfUUID(uuid), serial) << uuid;
}

TEST(MountTableTest, DiskNumbers)
{
    // The major number sits above 20 bits of minor number: 8 * 1048576 + 16 = 8388624.
    EXPECT_EQ(DeviceEnumerator::diskNumberOf("8:16"), 8u << 20 | 16u);
    EXPECT_EQ(DeviceEnumerator::diskNumberOf("259:0"), 259u << 20);
    EXPECT_EQ(DeviceEnumerator::diskNumberOf("8:16x"), 0xFFFFFFFFu);
    EXPECT_EQ(DeviceEnumerator::diskNumberOf(""), 0xFFFFFFFFu);
    // Twelve bits remain for the major number, so 4095 is the largest that fits; 4096 shifted by
    // 20 would overflow 32 bits.
    EXPECT_EQ(DeviceEnumerator::diskNumberOf("4096:0"), 0xFFFFFFFFu);
}
