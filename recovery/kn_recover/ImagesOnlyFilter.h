// ImagesOnlyFilter: a device list of image files alone. A run that reads an image file has no
// business with the machine's disks: they are not opened, so a disk the user may not read
// costs no warning.
#pragma once

#include "devices/src/DeviceFilter.h"

class ImagesOnlyFilter : public Devices::DeviceFilter {
public:
    bool includePhysicalDevice(const char*) override { return false; }
    bool includeLogicalDevice(const char*) override { return false; }
    bool includeFloppyDrives() override { return false; }
    bool includeOpticalDrives() override { return false; }
};
