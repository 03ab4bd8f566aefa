// The handle of a disc's file-system image; the image lives in the platform part.
#include "discrec/src/DiscRec/FileSystem.h"

#include "discrec/linux/src/FileSystemImpl.h"
#include "discrec/src/DiscRec/Image.h"

using namespace DiscRec;

// FImpl exists from construction on, so the calls below forward to it without a check; an image
// library that did not start shows in their results instead.
FileSystem::FileSystem()
    : FImpl(std::make_unique<Linux::FileSystemImpl>())
{
}

// Defined here because deleting FImpl needs the complete FileSystemImpl type, which this file
// includes.
FileSystem::~FileSystem() = default;

ErrorCodes::EResult FileSystem::initializeFromDevice(Device& device)
{
    return FImpl->initializeFromDevice(device);
}

ErrorCodes::EResult FileSystem::addFile(const std::string& sourcePath, const std::string& targetPath)
{
    return FImpl->addFile(sourcePath, targetPath);
}

// On failure the caller's pointer is left as it was.
ErrorCodes::EResult FileSystem::createImage(std::unique_ptr<Image>& image)
{
    return FImpl->createImage(image);
}
uint32_t FileSystem::getFreeMediaBlocks() const { return FImpl->getFreeMediaBlocks(); }
uint32_t FileSystem::getUsedBlocks() const { return FImpl->getUsedBlocks(); }
uint32_t FileSystem::getEntryCount() const { return FImpl->getEntryCount(); }
void FileSystem::dumpMembers(Log::ObjectDumper& dumper) const { FImpl->dumpMembers(dumper); }
