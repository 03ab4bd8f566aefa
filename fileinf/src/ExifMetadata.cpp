// FileInf: the Exif metadata transfer.
#include "fileinf/src/ExifMetadata.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/TiffIFD.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Utils/StringUtils.h"

#include <cmath>

using namespace FileInf;

namespace {

// The entry that points to the directory: its parent, or the parent of the embedded file that
// holds it; null for a directory of a top-level chain.
const TiffTag* owningTag(const TiffIFD& ifd)
{
    if (const TiffTag* tag = ifd.parentTag())
        return tag;
    // A directory at the top of an embedded file has no entry of its own above it, so the entry
    // holding that file stands in.
    if (const TiffFile* file = ifd.parentFile())
        return file->parentTag();
    return nullptr;
}

// Keeps the picture with the larger pixel count, and the earlier one on a tie. After a 160x120
// preview (19200 pixels) a 6000x4000 picture replaces it, and a later 1620x1080 one is ignored.
// With only one dimension present there is nothing to compare, so both are overwritten.
void applyDimensions(FileInfo& info, uint32_t width, uint32_t height)
{
    if (info.isPresent(ieWidth) && info.isPresent(ieHeight)) {
        // The largest picture of the file wins (32-bit products, as the record keeps them).
        if (uint32_t(width * height) <= uint32_t(info.width() * info.height()))
            return;
    }
    info.setWidth(width);
    info.setHeight(height);
}

// Width and height are taken as a pair from the same directory. If either is missing or
// unreadable, neither is passed on, so the record does not mix two pictures.
void dimensionRule(
    const TiffIFD& ifd, TiffParser& reader, FileInfo& info, uint16_t widthTag, uint16_t heightTag)
{
    const TiffTag* widthEntry = ifd.findTag(widthTag, false);
    const TiffTag* heightEntry = ifd.findTag(heightTag, false);
    uint32_t width = 0;
    uint32_t height = 0;
    if (widthEntry && heightEntry && widthEntry->readUnsigned(reader, width)
        && heightEntry->readUnsigned(reader, height))
        applyDimensions(info, width, height);
}

} // namespace

void FileInf::transferIFDMetadata(const TiffIFD& ifd, TiffParser& reader, FileInfo& info)
{
    const TiffTag* owner = owningTag(ifd);
    // Main directories are those of a top-level chain and those reached through tag 34665, the
    // Exif pointer. Exposure data is taken from these alone.
    const bool isMain = !owner || owner->FTagId == 34665;

    if (const TiffTag* make = ifd.findTag(271, false)) {
        std::string text;
        // A top-level directory overwrites an earlier brand, while any other directory only fills
        // a gap, and only with real ASCII text. The model below follows the same rule.
        if ((!owner || (make->FDataType == tftASCII && !info.isPresent(ieDeviceBrand)))
            && make->readString(reader, 512, text))
            info.setDeviceBrand(Utils::trim(text));
    }
    if (const TiffTag* model = ifd.findTag(272, false)) {
        std::string text;
        if ((!owner || (model->FDataType == tftASCII && !info.isPresent(ieDeviceModel)))
            && model->readString(reader, 512, text))
            info.setDeviceModel(Utils::trim(text));
    }
    dimensionRule(ifd, reader, info, 256, 257);
    const EFileType fileType = info.isPresent(ieFileType) ? info.fileType() : ftUnknown;
    // Limited to top-level directories because such low tag numbers mean other things elsewhere:
    // in a GPS directory 2 and 3 are latitude and longitude.
    if ((fileType == ftRW2 || fileType == ftLeicaPanasonicRAW) && !owner)
        dimensionRule(ifd, reader, info, 2, 3);
    if (fileType == ftKDC)
        dimensionRule(ifd, reader, info, 64768, 64769);

    if (isMain && !info.isPresent(ieFNumber)) {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        if (const TiffTag* fNumber = ifd.findTag(33437, false)) {
            // 0/1 is what cameras write for a lens they do not know (a manual or adapted one).
            if (fNumber->readRational(reader, numerator, denominator) && numerator != 0 && denominator != 0)
                info.setFNumber(float(numerator) / float(denominator));
        } else if (const TiffTag* aperture = ifd.findTag(37378, false)) {
            // Tag 37378 holds the aperture in APEX units, so the f-number is the square root of 2
            // raised to it: 4/1 gives 4.0. It is consulted only when there is no f-number entry at
            // all; an unusable 0/1 entry does not lead here.
            if (aperture->readRational(reader, numerator, denominator) && denominator != 0)
                info.setFNumber(float(std::pow(std::sqrt(2.0), double(numerator) / double(denominator))));
        }
    }
    if (isMain && !info.isPresent(ieExposureTime)) {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        if (const TiffTag* exposure = ifd.findTag(33434, false)) {
            if (exposure->readRational(reader, numerator, denominator) && numerator != 0 && denominator != 0)
                info.setExposureTime(numerator, denominator);
        } else if (const TiffTag* shutter = ifd.findTag(37377, false)) {
            if (shutter->readRational(reader, numerator, denominator) && numerator != 0 && denominator != 0) {
                const float t = float(numerator) / float(denominator);
                // Tag 37377 is the APEX shutter speed, the base-2 logarithm of the reciprocal
                // exposure time. Adding 0.5 before floor rounds to the nearest whole: 7/1 gives
                // 1/128, and 6906/1000 gives 119.9, hence 1/120. The range check must precede the
                // cast, which is undefined for a double that does not fit.
                const double reciprocal = std::floor(std::pow(2.0, double(t)) + 0.5);
                // Out-of-range values (a negative or huge speed value) give no exposure time.
                if (reciprocal >= 1 && reciprocal <= double(UINT32_MAX))
                    info.setExposureTime(1, uint32_t(reciprocal));
            }
        }
    }
    if (isMain && !info.isPresent(ieISOSpeedRatings)) {
        uint32_t iso = 0;
        if (const TiffTag* tag = ifd.findTag(34855, false); tag && tag->readUnsigned(reader, iso))
            info.setISOSpeedRatings(iso);
    }
    // The preference for original over digitized over general time holds within one directory
    // only. Across directories the first stamp stays, so a 306 in a top-level directory wins over
    // a 36867 in its sub-directory.
    if (!info.isPresent(ieTimeStamp)) {
        std::string text;
        if (isMain) {
            if (const TiffTag* tag = ifd.findTag(36867, false); tag && tag->readString(reader, 64, text)) {
                info.setTimeStamp(text);
                // Leaves the whole function, so the time stamp has to remain the last field
                // handled.
                return;
            }
            if (const TiffTag* tag = ifd.findTag(36868, false); tag && tag->readString(reader, 64, text))
                info.setTimeStamp(text);
        }
        if (!info.isPresent(ieTimeStamp)) {
            if (const TiffTag* tag = ifd.findTag(306, false); tag && tag->readString(reader, 64, text))
                info.setTimeStamp(text);
        }
    }
}

void FileInf::transferExifMetadata(const TiffNode& node, TiffParser& reader, FileInfo& info)
{
    // The kind is tested before the downcast, as tags and embedded files pass through here too.
    // The directory goes before its children because several fields keep the first value found.
    if (node.FKind == nkIFD)
        transferIFDMetadata(static_cast<const TiffIFD&>(node), reader, info);
    for (const auto& tag : node.FTags)
        transferExifMetadata(*tag, reader, info);
    for (const auto& ifd : node.FIFDs)
        transferExifMetadata(*ifd, reader, info);
    for (const auto& file : node.FFiles)
        transferExifMetadata(*file, reader, info);
}
