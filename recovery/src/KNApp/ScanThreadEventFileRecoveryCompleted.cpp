/*
 * Moves a finished work file, its identification and its key into the event, and removes the file
 * when the event dies still holding it.
 */
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include "fileinf/src/FileInfo.h"
#include "foundation/src/Files/File.h"

using namespace KNApp;

ScanThreadEventFileRecoveryCompleted::ScanThreadEventFileRecoveryCompleted(
    std::unique_ptr<Files::File> workFile, std::unique_ptr<FileInf::FileInfo> fileInfo, std::string key)
    : ScanThreadEvent(steFileRecoveryCompleted)
    , FWorkFile(std::move(workFile))
    , FFileInfo(std::move(fileInfo))
    , FKey(std::move(key))
{
}

ScanThreadEventFileRecoveryCompleted::~ScanThreadEventFileRecoveryCompleted()
{
    // Null once a receiver has moved the file out.
    if (FWorkFile) {
        if (FWorkFile->isOpen())
            (void)FWorkFile->close();
        (void)FWorkFile->remove();
    }
}
