// ContentRecognition::Jpeg::DefragContentAnalyzerJpeg.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegAssembler.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegFile.h"
#include "foundation/src/Log/LogMacros.h"

#include <cstring>

using namespace ContentRecognition;
using namespace ContentRecognition::Jpeg;

// Runs a JpegAssembler from the header position and converts its outcome into a result code, a
// layout and a file type. The look-ahead switch and the scan observer are handed to the assembler
// inside assembleFile, so they must be set before that call. When the assembler returns no file,
// the stored layout and type stay untouched.
DefragContentAnalyzerJpeg::DefragContentAnalyzerJpeg(Utils::DataView& source, uint64_t position, uint64_t maxFileSize)
    : DefragContentAnalyzer(source, position, maxFileSize)
{
}

EAssembleResult DefragContentAnalyzerJpeg::assembleFile()
{
    try {
        JpegAssembler assembler(*this, FVerbose);
        assembler.setLookahead(FLookahead);
        assembler.setScanObserver(FScanObserver);
        const std::shared_ptr<JpegFile> file = assembler.assembleFile();
        if (!file)
            return arFailed;
        FLayout = file->layout();
        FFileType = typeFromData(*file);
        if (FVerbose)
            LOG_TRACE(this) << "Returning assembled file. " << Log::fieldName("File") << *file;
        return arExact;
    } catch (...) {
        // a read the view could not serve, exhausted memory or a broken table lookup: no file,
        // never an escape into the scan
        try {
            // Logging can throw as well, for instance when memory is exhausted; the inner catch
            // drops that so the caller still receives arFailed.
            LOG_WARNING(this) << "Exception during analysis";
        } catch (...) {
        }
        return arFailed;
    }
}

FileInf::EFileType DefragContentAnalyzerJpeg::typeFromData(const JpegFile& file)
{
    // The first image's application segments decide, in their order, as identification does.
    FileInf::EFileType type = FileInf::ftGenericJPEG;
    if (file.containers().empty())
        return type;
    for (const auto& segment : file.containers().front()->segments()) {
        const uint8_t marker = segment->marker();
        if (marker < 0xE0 || marker > 0xE2)
            continue;
        // Four bytes are skipped to reach the identifier: two for the marker and two for the
        // segment length.
        const uint8_t* identifier = data(segment->markerPosition() + 4, 4);
        if (!identifier)
            continue;
        if (marker == 0xE0 && std::memcmp(identifier, "JFIF", 4) == 0) {
            // JFIF replaces only the generic type, whereas Exif and MPF overwrite whatever was
            // found: Exif then JFIF stays Exif, and Exif then MPF becomes MPO.
            if (type == FileInf::ftGenericJPEG)
                type = FileInf::ftJFIFJPEG;
        } else if (marker == 0xE1 && std::memcmp(identifier, "Exif", 4) == 0) {
            type = FileInf::ftExifJPEG;
        } else if (marker == 0xE2 && std::memcmp(identifier, "MPF", 4) == 0) {
            // Comparing four bytes includes the zero that ends "MPF".
            type = FileInf::ftMPO;
        }
    }
    return type;
}
