// ContentRecognition::Jpeg::DefragContentAnalyzerJpeg: reassembles one JPEG file from its header
// on by decoding its entropy-coded data. It never reports an inexact layout: either the whole
// file was walked to its EOI with every gap defined, or it fails.
#pragma once

#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"

#include <functional>

namespace ContentRecognition::Jpeg {

class JpegFile;
class SegmentSOS;

class DefragContentAnalyzerJpeg : public DefragContentAnalyzer {
public:
    DefragContentAnalyzerJpeg(Utils::DataView& source, uint64_t position, uint64_t maxFileSize);

    /// arExact with the layout of the file's images, or arFailed; every failure, exceptions
    /// and exhausted memory included, ends here.
    EAssembleResult assembleFile() override;
    /// As identification types the file: JFIF, Exif or MPO from the first image's
    /// application segments, else generic JPEG.
    FileInf::EFileType fileType() const override { return FFileType; }

    /// Off: the scans decode without the look-ahead (the reference the tests compare with).
    void setLookahead(bool on) { FLookahead = on; }
    /// Passed on to the assembler: every scan segment once parsed.
    void setScanObserver(std::function<void(const SegmentSOS&, bool parsed)> observer) { FScanObserver = std::move(observer); }

private:
    FileInf::EFileType typeFromData(const JpegFile& file);

    FileInf::EFileType FFileType = FileInf::ftGenericJPEG;
    bool FLookahead = true;
    std::function<void(const SegmentSOS&, bool)> FScanObserver;
};

} // namespace ContentRecognition::Jpeg
