// KNApp::FileWriter: the engine's sink for one found file, over its work file. A writer that
// still holds its file when aborted or destroyed deletes the work file; the completed handler
// takes the file out first.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/FileWriter.h"

#include <memory>
#include <string>

namespace Files {
class File;
}

namespace KNApp {

class FileWriter : public KN::FileWriter {
public:
    /// Takes the open work file over and rewinds it.
    explicit FileWriter(std::unique_ptr<Files::File> file);
    ~FileWriter() override;

    bool write(const uint8_t* bytes, uint32_t length) override;
    void abort() override;
    void finish() override { }

    /// The work file, handed to the caller; null afterwards.
    std::unique_ptr<Files::File> takeFile() { return std::move(FFile); }
    /// The work file's path, kept after the file is gone.
    const std::string& fileName() const { return FFileName; }
    /// Why a write failed (a full work volume: resOutOfSpace); resOK while none has.
    ErrorCodes::EResult writeError() const { return FWriteError; }

private:
    std::unique_ptr<Files::File> FFile;
    std::string FFileName;
    ErrorCodes::EResult FWriteError = ErrorCodes::resOK;
};

} // namespace KNApp
