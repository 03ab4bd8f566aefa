/*
 * Passes the bytes of a found file to its work file and remembers why writing failed. Until
 * takeFile removes it, the file belongs to the writer, and abort deletes it.
 */
#include "recovery/src/KNApp/FileWriter.h"

#include "foundation/src/Files/File.h"

using namespace KNApp;

FileWriter::FileWriter(std::unique_ptr<Files::File> file)
    : FFile(std::move(file))
{
    if (FFile) {
        FFileName = FFile->fileName();
        (void)FFile->seek(0, Utils::soBegin);
    }
}

FileWriter::~FileWriter() { abort(); }

bool FileWriter::write(const uint8_t* bytes, uint32_t length)
{
    if (FFile && FFile->write(bytes, length) == length)
        return true;
    // Only the first failure is kept; later ones do not replace its reason.
    if (FWriteError == ErrorCodes::resOK) {
        const ErrorCodes::EResult result
            = FFile ? ErrorCodes::fromWin32Error(FFile->lastError()) : ErrorCodes::resOK;
        // A short write with no error number is a full volume.
        FWriteError = result == ErrorCodes::resOK ? ErrorCodes::resOutOfSpace : result;
    }
    return false;
}

void FileWriter::abort()
{
    if (!FFile)
        return;
    if (FFile->isOpen())
        (void)FFile->close();
    (void)FFile->remove();
    // With the pointer cleared, the destructor's own call to abort does nothing.
    FFile.reset();
}
