// SavedFile: one file kn_recover writes below its SaveFolder. A file that is not finished is
// deleted: a cancelled or failed copy leaves nothing behind.
#pragma once

#include "recovery/src/FileWriter.h"

#include <cstdint>
#include <string>

class SavedFile : public KN::FileWriter {
public:
    /// Takes both descriptors: the folder holding the file (to delete it by name) and the file.
    SavedFile(int folder, int handle, std::string name, std::string relativePath);
    ~SavedFile() override;
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

    bool write(const uint8_t* bytes, uint32_t length) override;
    void abort() override { discard(); }
    void finish() override;

    /// The path below the save folder, '/'-separated.
    const std::string& relativePath() const { return FRelativePath; }
    bool finished() const { return FFinished; }
    uint64_t written() const { return FWritten; }

private:
    void discard();

    int FFolder = -1;
    int FHandle = -1;
    std::string FName;
    std::string FRelativePath;
    uint64_t FWritten = 0;
    bool FFinished = false;
    bool FDiscarded = false;
};
