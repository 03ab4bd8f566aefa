// KNApp::folderLiesOnDevice: whether writing into a folder can change a device that is being
// scanned, so that work files and saved files are never put there. It looks through what the
// folder's file system rests on: a partition of the device, the device itself, block devices
// stacked on them (device mapper, RAID), and loop devices whose backing file is the scanned
// image or lies on the device.
#pragma once

#include <string>

namespace KNApp {

/// device: a block device node or an image file. A folder that does not exist yet answers for
/// its nearest existing parent. False when neither can be examined.
bool folderLiesOnDevice(const std::string& folder, const std::string& device);

} // namespace KNApp
