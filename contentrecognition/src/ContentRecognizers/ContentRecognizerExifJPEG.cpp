// ContentRecognition::ContentRecognizerExifJPEG.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerExifJPEG.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeJPEG.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/MPIndex.h"
#include "fileinf/src/TiffAnalyzer.h"
#include "fileinf/src/TiffFile.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <cstring>

using namespace ContentRecognition;

namespace {

constexpr uint16_t ModelTag = 272;
constexpr uint32_t MaxModelLength = 128;
// How far after the end found so far a maker's "cbipcbbl" trailer may begin.
constexpr uint64_t TrailerReach = 4096;
// The second picture of a DYNAX 5D lies in this many bytes after the first.
constexpr uint64_t SecondImageReach = 131072;

uint64_t roundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

bool isApplicationSegment(const uint8_t* marker) { return marker[0] == 0xFF && (marker[1] & 0xF0) == 0xE0; }

/// The Exif data of the photo, read once whichever step first needs them. The reader sees no
/// further than the type's maximum size, so a damaged directory cannot send it across the
/// device.
class ExifData {
public:
    ExifData(Utils::DataView& view, uint64_t maxSize, uint64_t tiffStart)
        : FWindow(&view, 0, maxSize)
        , FReader(FWindow, tiffStart)
    {
    }

    bool parsed()
    {
        if (!FTried) {
            FTried = true;
            FParsed = FReader.parse() != FileInf::psFailed;
        }
        return FParsed;
    }

    /// The camera model when the data hold one (trimmed, at most 128 bytes); empty otherwise.
    std::string model()
    {
        std::string text;
        if (!parsed() || !FReader.file())
            return text;
        const FileInf::TiffTag* tag = FReader.file()->findTag(ModelTag, false);
        if (tag && tag->readString(FReader, MaxModelLength, text))
            return Utils::trim(text);
        return std::string();
    }

    FileInf::TiffParser& reader() { return FReader; }

private:
    Utils::SubsetDataView FWindow;
    FileInf::TiffParser FReader;
    bool FTried = false;
    bool FParsed = false;
};

} // namespace

uint64_t ContentRecognizerExifJPEG::cameraModelSize(const std::string& model, uint64_t exifEnd)
{
    // First match wins: "DiMAGE G530" must come before "DiMAGE G5", which it contains.
    // clang-format off
    static constexpr struct { const char* text; uint64_t dataSize; } Cameras[] = {
        { "KD-510Z", 10265088 },
        { "KD-400Z", 7998464 },
        { "DiMAGE G4", 7907328 },
        { "DiMAGE G530", 10454016 },
        { "DiMAGE G5", 10265088 },
        { "DiMAGE G6", 12166656 },
    };
    // clang-format on
    for (const auto& camera : Cameras) {
        if (model.find(camera.text) == std::string::npos)
            continue;
        // The KD-400Z rounds with 13, not 15: its data start up to two bytes below the next
        // multiple of 16.
        const uint64_t dataStart = std::strcmp(camera.text, "KD-400Z") == 0 ? (exifEnd + 13) & ~uint64_t(15)
                                                                            : roundUp(exifEnd, 16);
        return dataStart + camera.dataSize;
    }
    return 0;
}

ErrorCodes::EResult ContentRecognizerExifJPEG::doAnalyze()
{
    const uint64_t maxSize = FDefinition->MaxAllowedSize;

    // The Exif segment among the leading application segments.
    uint64_t exifStart = 2;
    for (;;) {
        if (exifStart >= maxSize)
            return ErrorCodes::resOK;
        const uint8_t* segment = FView->requireData(exifStart, 14);
        if (segment[1] == 0xE1 && std::memcmp(segment + 4, "Exif", 4) == 0)
            break;
        if (!isApplicationSegment(segment))
            return ErrorCodes::resOK;
        exifStart += 2 + uint64_t(Utils::readBigEndian16(segment + 2));
    }
    const uint64_t exifEnd = exifStart + 2 + FView->requireUInt16BE(exifStart + 2);
    const uint64_t tiffStart = exifStart + 10;
    ExifData exif(*FView, maxSize, tiffStart);
    std::string model;

    // Cameras with a fixed layout write their picture data right after the Exif segment, with
    // no marker there.
    if (FView->requireUInt8(exifEnd) != 0xFF) {
        model = exif.model();
        LOG_DEBUG(this) << "Model " << model;
        if (const uint64_t size = cameraModelSize(model, exifEnd); size != 0) {
            addResult(FileInf::ftExifJPEG, size);
            return ErrorCodes::resOK;
        }
    }

    FileInf::JPEGParser parser(*FView, 0, FView->size());
    parser.enableSOICheck();
    parser.setMaxFileSize(maxSize);
    const FileInf::EParseStatus status = parser.parse(FileInf::pfDetails | FileInf::pfFileType | FileInf::pfFileSize);
    if (status == FileInf::psFailed || parser.fileSize() == 0) {
        if (parser.endsInsideScanData())
            addResultToEnd(parser.fileType());
        return ErrorCodes::resOK;
    }
    FileInf::EFileType type = parser.fileType();
    // Identifying the file's copy walks it as this walk did: a complete walk goes with it.
    const auto addWalkedResult = [&](FileInf::EFileType resultType, uint64_t resultSize) {
        const size_t before = FResults.size();
        addResult(resultType, resultSize);
        if (status == FileInf::psComplete && FResults.size() > before)
            FResults.back().Identified = FileInf::FileTypeJPEG::identifyAsWalked(*FView, resultSize, parser);
    };
    // A readable MP index says where the further pictures are: the walk's end then counts only
    // for the first picture, since the next photo on the card may follow it directly.
    FileInf::MPIndex index;
    const bool indexed = type == FileInf::ftMPO && parser.firstPictureSize() != 0
        && index.read(*FView, parser.mpfOffset(), std::min(maxSize, FView->size()));
    uint64_t size = indexed ? parser.firstPictureSize() : parser.fileSize();

    // The Exif data may reach past the marker walk's end (a preview stored behind the EOI).
    if (exif.parsed()) {
        model = exif.model();
        // Only a widening: data the classification cannot read leave the walk's end as it is.
        try {
            const FileInf::TiffAnalyzer analyzer(exif.reader());
            if (analyzer.sizeFound()) {
                const uint64_t tiffEnd = tiffStart + analyzer.fileSize();
                if (tiffEnd > size && FView->requireUInt8(tiffEnd - 1) == 0xD9)
                    size = tiffEnd;
            }
        } catch (const Utils::DataAccessError&) {
        }
    }

    if (indexed) {
        size = std::max(size, index.furtherPicturesEnd());
    } else if (type == FileInf::ftMPO) {
        // Without a readable index: a second picture aligned to 64 or 512 bytes.
        uint64_t secondStart = Utils::DataView::NotFound;
        for (const uint64_t alignment : { 64, 512 }) {
            const uint64_t candidate = roundUp(size, alignment);
            try {
                const uint8_t* soi = FView->requireData(candidate, 2);
                if (soi[0] == 0xFF && soi[1] == 0xD8) {
                    secondStart = candidate;
                    break;
                }
            } catch (const Utils::DataAccessError&) {
            }
        }
        if (secondStart != Utils::DataView::NotFound) {
            FileInf::JPEGParser second(*FView, secondStart, FView->size());
            second.enableSOICheck();
            second.setMaxFileSize(maxSize > secondStart ? maxSize - secondStart : 0);
            if (second.parse(FileInf::pfDetails | FileInf::pfFileType | FileInf::pfFileSize)
                != FileInf::psFailed) {
                if (second.fileType() == FileInf::ftMPO) {
                    size = secondStart + second.fileSize();
                } else if (second.fileType() == FileInf::ftExifJPEG) {
                    size = secondStart + second.fileSize();
                    type = FileInf::ftExifJPEG;
                }
            }
        }
    }

    // Some cameras close the file with a "cbipcbbl" trailer.
    if (const uint64_t trailer = findSearchPattern(0, size, size + TrailerReach);
        trailer != Utils::DataView::NotFound) {
        addWalkedResult(type, trailer + 8);
        return ErrorCodes::resOK;
    }

    // The DYNAX 5D stores a second picture on the next 1 KiB boundary.
    if (model.find("DYNAX 5D") != std::string::npos) {
        try {
            const uint64_t second = roundUp(size, 1024) + 4;
            const uint8_t* head = FView->requireData(second, 2);
            if (head[0] == 0xD8 && head[1] == 0xFF) {
                const uint64_t eoi = findSearchPattern(1, second, second + SecondImageReach);
                if (eoi != Utils::DataView::NotFound) {
                    addWalkedResult(type, eoi + 2);
                    return ErrorCodes::resOK;
                }
            }
        } catch (const Utils::DataAccessError&) {
        }
    }

    addWalkedResult(type, size);
    return ErrorCodes::resOK;
}
