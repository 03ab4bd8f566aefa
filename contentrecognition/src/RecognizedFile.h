// ContentRecognition::RecognizedFile: one file the content scan hands to the recovery engine.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstddef>
#include <memory>

namespace FileInf {
class FileInfo;
}

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition {

class ContentType;

struct RecognizedFile {
    static constexpr size_t NameSize = 40;

    /// The analyzer's content type that recognized the file (not owned; valid while the
    /// analyzer lives); null for a file the reassembly assembled.
    ContentType* FContentType = nullptr;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    /// Absolute offsets in the scanned view; the sum is the file's size.
    Utils::ExtentSet FLayout;
    /// At most 39 characters, terminated; empty unless the type takes the recognizer's name.
    char FName[NameSize] = {};
    /// The file goes on past the end of the scanned data: the layout holds what there is of it.
    bool FRunsPastEnd = false;
    /// The file as identifying its bytes would describe it, learned by the walk that found it
    /// (ContentRecognizer::Result::Identified); null when that walk did not tell it all.
    std::shared_ptr<const FileInf::FileInfo> FIdentified;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace ContentRecognition
