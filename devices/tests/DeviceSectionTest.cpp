// Disk stretches: containment, by which volumes are matched with their disks.
#include "devices/src/DeviceSection.h"

#include <gtest/gtest.h>

using namespace Devices;

TEST(DeviceSectionTest, Contains)
{
    const DeviceSection outer { 1, 1048576, 1048576 };
    struct Case {
        DeviceSection other;
        bool contained;
    };
    const Case cases[] = {
        { outer, true },
        { { 2, 1048576, 1048576 }, false },              // another disk
        { { 1, 1048576, 1048577 }, false },              // one byte beyond the end
        { { 1, 1048575, 2 }, false },                    // begins before
        { { 1, 2097152, 0 }, true },                     // empty, at the end
        { { 1, 1572864, 524288 }, true },                // the second half
        { { 1, 1572864, UINT64_MAX }, false },           // an end that would wrap
    };
    for (const auto& [other, contained] : cases)
        EXPECT_EQ(outer.contains(other), contained) << other.DiskNumber << " " << other.Offset << " " << other.Length;
    const DeviceSection huge { 1, UINT64_MAX - 10, 10 };
    EXPECT_TRUE(huge.contains({ 1, UINT64_MAX - 5, 5 }));
    EXPECT_FALSE(huge.contains({ 1, UINT64_MAX - 5, 6 }));
}
