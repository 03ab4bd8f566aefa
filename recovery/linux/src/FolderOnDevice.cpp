#include "recovery/src/KNApp/FolderOnDevice.h"

#include "recovery/linux/src/BlockStack.h"

bool KNApp::folderLiesOnDevice(const std::string& folder, const std::string& device)
{
    return Linux::BlockStack().folderLiesOn(folder, device);
}
