/*
 * Writes one file piece by piece and keeps it only when finish() could close it without an error;
 * otherwise the destructor deletes it by name.
 */
#include "recovery/bench/SavedFile.h"

#include "foundation/linux/src/DescriptorIO.h"

#include <fcntl.h>
#include <unistd.h>

SavedFile::SavedFile(int folder, int handle, std::string name, std::string relativePath)
    : FFolder(folder)
    , FHandle(handle)
    , FName(std::move(name))
    , FRelativePath(std::move(relativePath))
{
}

SavedFile::~SavedFile()
{
    // Comes first: the deletion needs FFolder still open.
    discard();
    if (FHandle >= 0)
        Utils::Linux::closeHandle(FHandle);
    if (FFolder >= 0)
        Utils::Linux::closeHandle(FFolder);
}

bool SavedFile::write(const uint8_t* bytes, uint32_t length)
{
    if (FHandle < 0)
        return false;
    uint64_t done = 0;
    if (Utils::Linux::writeFully(FHandle, FWritten, length, bytes, done) != 0 || done != length)
        return false;
    // Also the offset of the next write, so it moves only past pieces written whole.
    FWritten += length;
    return true;
}

void SavedFile::finish()
{
    if (FHandle < 0)
        return;
    const int handle = FHandle;
    // Cleared before the close, because Linux frees the descriptor even when close fails and it
    // must not be closed twice.
    FHandle = -1;
    // close reports what a full or failing disk did with the last writes.
    FFinished = ::close(handle) == 0;
}

void SavedFile::discard()
{
    if (FFinished || FDiscarded)
        return;
    FDiscarded = true;
    if (FHandle >= 0) {
        Utils::Linux::closeHandle(FHandle);
        FHandle = -1;
    }
    (void)::unlinkat(FFolder, FName.c_str(), 0);
}
