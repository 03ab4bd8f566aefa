// FileInf::FileInfo: presence bits, setters, element names and value texts.
#include "fileinf/src/FileInfo.h"

#include "foundation/src/Utils/CaseMapping.h"

#include <charconv>
#include <iterator>

using namespace FileInf;

namespace {

// clang-format off
constexpr const char* ElementNames[] = {
    "FileType", "Category", "FileSize", "Misc1", "Misc2", "EstimatedFileSize", "Encrypted", "ByteOrder",
    "DeviceBrand", "DeviceModel", "DeviceName", "OriginalFileName", "TimeStamp", "Author", "Title",
    "Copyright", "Description", "Artist", "Album", "Genre", "TrackNumber", "Width", "Height", "Resolution",
    "BitsPerPixel", "HorizontalPixelsPerMeter", "VerticalPixelsPerMeter", "ISOSpeedRatings", "ExposureTime",
    "FNumber", "Duration", "BitRate", "VideoChannels", "VideoBitRate", "VideoFramesPerSecond", "AudioChannels",
    "AudioBitRate", "AudioFrequency", "CompressedSize", "UncompressedSize", "FileCount", "DirectoryCount",
};
// clang-format on
static_assert(std::size(ElementNames) == ieCount);

// Guards the name table and the presence bits against values cast from outside the enumeration.
// ieCount is the number of elements and not one itself, so it is refused too.
bool isElement(EInfoElement element) { return element >= 0 && element < ieCount; }

// As printf's "%1.<decimals>f" formats it, but always with a point: a process locale with a
// decimal comma must not change the texts.
std::string fixedText(float value, int decimals)
{
    char buffer[400]; // the widest float in fixed notation has 39 digits before the point
    const auto result = std::to_chars(
        std::begin(buffer), std::end(buffer), double(value), std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the end pointer it returns sets the length. With one
    // decimal, 5.657 becomes "5.7".
    return std::string(buffer, result.ptr);
}

} // namespace

// Goes through reset so that a new record and a cleared one start with the same presence bits.
FileInfo::FileInfo() { reset(); }

// Clears the presence bits, not the stored texts and numbers; valueText hides those because it
// checks the bit first. The type is set after the clearing, since its setter marks type and
// category present and the other order would wipe those marks.
void FileInfo::reset()
{
    FPresent.reset();
    setFileType(ftUnknown);
}

// The range test runs first, so an unknown element answers false without touching the bits.
bool FileInfo::isPresent(EInfoElement element) const { return isElement(element) && FPresent.test(element); }

// Marks an element without giving it a value, and does not derive the device name or resolution as
// the setters do. Values outside the range are ignored.
void FileInfo::setPresent(EInfoElement element)
{
    if (isElement(element))
        FPresent.set(element);
}

const char* FileInfo::elementName(EInfoElement element)
{
    return isElement(element) ? ElementNames[element] : "<unknown>";
}

// Compares exactly, including upper and lower case. An unknown name gives ieCount, which isPresent
// answers with false and elementName with "<unknown>".
EInfoElement FileInfo::elementFromName(std::string_view name)
{
    for (int32_t element = 0; element < ieCount; ++element) {
        if (name == ElementNames[element])
            return EInfoElement(element);
    }
    return ieCount;
}

// Looked up from the file type each time instead of being stored, so the two cannot disagree.
EFileCategory FileInfo::category() const { return fileTypeDefinition(FFileType).FCategory; }

std::string FileInfo::deviceNameText() const
{
    const bool hasBrand = isPresent(ieDeviceBrand);
    const bool hasModel = isPresent(ieDeviceModel);
    if (hasBrand && hasModel) {
        // Only the brand's first word is compared, ignoring case, to avoid naming the maker twice.
        // "Acme Optical" with "ACME X100" gives "ACME X100", while with "X100" it gives "Acme
        // Optical X100". A brand without a space is compared whole, and an empty one matches
        // anything, leaving the model alone.
        const std::string brandWord = Utils::toLower(FDeviceBrand.substr(0, FDeviceBrand.find(' ')));
        if (Utils::toLower(FDeviceModel).find(brandWord) != std::string::npos)
            return FDeviceModel;
        return FDeviceBrand + " " + FDeviceModel;
    }
    if (hasModel)
        return FDeviceModel;
    if (hasBrand)
        return FDeviceBrand;
    return {};
}

// Does not check presence itself; valueText does that through the resolution bit.
std::string FileInfo::resolutionText() const
{
    return std::to_string(FWidth) + "x" + std::to_string(FHeight);
}

// Absent elements give an empty text, but so does a present text element that is empty. Callers
// that must tell the two apart need isPresent.
std::string FileInfo::valueText(EInfoElement element) const
{
    if (!isPresent(element))
        return {};
    // There is no default branch, so a compiler can warn when a newly added element is not handled
    // here.
    switch (element) {
    case ieFileType:
        return fileTypeName(FFileType);
    case ieCategory:
        return categoryName(category());
    case ieFileSize:
        return std::to_string(FFileSize);
    case ieMisc1:
        return FMisc1;
    case ieMisc2:
        return FMisc2;
    case ieEstimatedFileSize:
        return std::to_string(FEstimatedFileSize);
    case ieEncrypted:
        return FEncrypted ? "true" : "false";
    case ieByteOrder:
        return byteOrderName(FByteOrder);
    case ieDeviceBrand:
        return FDeviceBrand;
    case ieDeviceModel:
        return FDeviceModel;
    case ieDeviceName:
        return deviceNameText();
    case ieOriginalFileName:
        return FOriginalFileName;
    case ieTimeStamp:
        return FTimeStamp;
    case ieAuthor:
        return FAuthor;
    case ieTitle:
        return FTitle;
    case ieCopyright:
        return FCopyright;
    case ieDescription:
        return FDescription;
    case ieArtist:
        return FArtist;
    case ieAlbum:
        return FAlbum;
    case ieGenre:
        return FGenre;
    case ieTrackNumber:
        return std::to_string(FTrackNumber);
    case ieWidth:
        return std::to_string(FWidth);
    case ieHeight:
        return std::to_string(FHeight);
    case ieResolution:
        return resolutionText();
    case ieBitsPerPixel:
        return std::to_string(FBitsPerPixel);
    case ieHorizontalPixelsPerMeter:
        return std::to_string(FHorizontalPixelsPerMeter);
    case ieVerticalPixelsPerMeter:
        return std::to_string(FVerticalPixelsPerMeter);
    case ieISOSpeedRatings:
        return std::to_string(FISOSpeedRatings);
    case ieExposureTime:
        // The fraction is shown as stored and not reduced: 10 and 600 give "10/600".
        return std::to_string(FExposureTimeNumerator) + "/" + std::to_string(FExposureTimeDenominator);
    case ieFNumber:
        // Floats go through fixedText and not printf, which keeps the decimal point independent of
        // the process locale.
        return fixedText(FFNumber, 1);
    case ieDuration:
        return fixedText(FDuration, 1);
    case ieBitRate:
        return std::to_string(FBitRate);
    case ieVideoChannels:
        return std::to_string(FVideoChannels);
    case ieVideoBitRate:
        return std::to_string(FVideoBitRate);
    case ieVideoFramesPerSecond:
        // Two decimals keep rates such as 29.97 apart from 30.00.
        return fixedText(FVideoFramesPerSecond, 2);
    case ieAudioChannels:
        return std::to_string(FAudioChannels);
    case ieAudioBitRate:
        return std::to_string(FAudioBitRate);
    case ieAudioFrequency:
        return std::to_string(FAudioFrequency);
    case ieCompressedSize:
        return std::to_string(FCompressedSize);
    case ieUncompressedSize:
        return std::to_string(FUncompressedSize);
    case ieFileCount:
        return std::to_string(FFileCount);
    case ieDirectoryCount:
        return std::to_string(FDirectoryCount);
    // Listed only to complete the switch, as isPresent has already turned this value away.
    case ieCount:
        break;
    }
    return {};
}

// Called by both the brand and the model setter, because deviceNameText can build a name from
// either one alone.
void FileInfo::markDeviceName() { FPresent.set(ieDeviceName); }

void FileInfo::markResolution()
{
    // Half a resolution is not reported. Both dimension setters call this, so the bit appears with
    // whichever comes second.
    if (FPresent.test(ieWidth) && FPresent.test(ieHeight))
        FPresent.set(ieResolution);
}

void FileInfo::setFileType(EFileType fileType)
{
    FFileType = fileType;
    FPresent.set(ieFileType);
    // The category follows from the type, so it becomes available at the same moment and has no
    // setter of its own.
    FPresent.set(ieCategory);
}

// The setters share one pattern: store the value, then mark it present. Presence therefore means
// that a value was given, even if it is zero or empty, and a repeated call replaces the earlier
// value.
void FileInfo::setFileSize(uint64_t size)
{
    FFileSize = size;
    FPresent.set(ieFileSize);
}

void FileInfo::setMisc1(std::string text)
{
    // The text arrives by value and is moved on, so a caller passing a temporary pays for no extra
    // copy.
    FMisc1 = std::move(text);
    FPresent.set(ieMisc1);
}

void FileInfo::setMisc2(std::string text)
{
    FMisc2 = std::move(text);
    FPresent.set(ieMisc2);
}

// Kept apart from the file size with its own bit, so an estimate does not overwrite or pose as an
// exact size.
void FileInfo::setEstimatedFileSize(uint64_t size)
{
    FEstimatedFileSize = size;
    FPresent.set(ieEstimatedFileSize);
}

// Passing false also marks the element, so "false" is a finding and differs from the empty text of
// an unset one.
void FileInfo::setEncrypted(bool encrypted)
{
    FEncrypted = encrypted;
    FPresent.set(ieEncrypted);
}

void FileInfo::setByteOrder(EByteOrder byteOrder)
{
    FByteOrder = byteOrder;
    FPresent.set(ieByteOrder);
}

// Also makes the combined device name present, which is worked out on request and thus follows
// later changes of brand or model.
void FileInfo::setDeviceBrand(std::string brand)
{
    FDeviceBrand = std::move(brand);
    FPresent.set(ieDeviceBrand);
    markDeviceName();
}

void FileInfo::setDeviceModel(std::string model)
{
    FDeviceModel = std::move(model);
    FPresent.set(ieDeviceModel);
    markDeviceName();
}

void FileInfo::setOriginalFileName(std::string name)
{
    FOriginalFileName = std::move(name);
    FPresent.set(ieOriginalFileName);
}

// Stores the text as it comes, without parsing or normalizing it. The Exif transfer hands over the
// tag's own text, and checks the presence bit first so that the first stamp stays.
void FileInfo::setTimeStamp(std::string timeStamp)
{
    FTimeStamp = std::move(timeStamp);
    FPresent.set(ieTimeStamp);
}

void FileInfo::setAuthor(std::string author)
{
    FAuthor = std::move(author);
    FPresent.set(ieAuthor);
}

void FileInfo::setTitle(std::string title)
{
    FTitle = std::move(title);
    FPresent.set(ieTitle);
}

void FileInfo::setCopyright(std::string copyright)
{
    FCopyright = std::move(copyright);
    FPresent.set(ieCopyright);
}

void FileInfo::setDescription(std::string description)
{
    FDescription = std::move(description);
    FPresent.set(ieDescription);
}

void FileInfo::setArtist(std::string artist)
{
    FArtist = std::move(artist);
    FPresent.set(ieArtist);
}

void FileInfo::setAlbum(std::string album)
{
    FAlbum = std::move(album);
    FPresent.set(ieAlbum);
}

void FileInfo::setGenre(std::string genre)
{
    FGenre = std::move(genre);
    FPresent.set(ieGenre);
}

void FileInfo::setTrackNumber(int32_t trackNumber)
{
    FTrackNumber = trackNumber;
    FPresent.set(ieTrackNumber);
}

// Replacing a picture size takes this call and setHeight. Between the two the record pairs the new
// width with the old height, so callers should make both before reading the resolution.
void FileInfo::setWidth(uint32_t width)
{
    FWidth = width;
    FPresent.set(ieWidth);
    markResolution();
}

void FileInfo::setHeight(uint32_t height)
{
    FHeight = height;
    FPresent.set(ieHeight);
    markResolution();
}

void FileInfo::setBitsPerPixel(uint32_t bitsPerPixel)
{
    FBitsPerPixel = bitsPerPixel;
    FPresent.set(ieBitsPerPixel);
}

// Horizontal and vertical density have separate bits and, unlike width and height, no combined
// element.
void FileInfo::setHorizontalPixelsPerMeter(uint32_t pixelsPerMeter)
{
    FHorizontalPixelsPerMeter = pixelsPerMeter;
    FPresent.set(ieHorizontalPixelsPerMeter);
}

void FileInfo::setVerticalPixelsPerMeter(uint32_t pixelsPerMeter)
{
    FVerticalPixelsPerMeter = pixelsPerMeter;
    FPresent.set(ieVerticalPixelsPerMeter);
}

void FileInfo::setISOSpeedRatings(uint32_t isoSpeed)
{
    FISOSpeedRatings = isoSpeed;
    FPresent.set(ieISOSpeedRatings);
}

// Kept as two integers so that a time like 1/120 is shown exactly and not as a rounded decimal.
// The values are stored unchecked; the Exif transfer rules out a zero denominator before calling.
void FileInfo::setExposureTime(uint64_t numerator, uint64_t denominator)
{
    FExposureTimeNumerator = numerator;
    FExposureTimeDenominator = denominator;
    FPresent.set(ieExposureTime);
}

// The full value is stored; rounding to one decimal happens only in valueText.
void FileInfo::setFNumber(float fNumber)
{
    FFNumber = fNumber;
    FPresent.set(ieFNumber);
}

void FileInfo::setDuration(float seconds)
{
    FDuration = seconds;
    FPresent.set(ieDuration);
}

// The overall rate is independent of the video and audio rates: setting one neither changes nor
// marks the others.
void FileInfo::setBitRate(uint32_t bitRate)
{
    FBitRate = bitRate;
    FPresent.set(ieBitRate);
}

void FileInfo::setVideoChannels(uint32_t channels)
{
    FVideoChannels = channels;
    FPresent.set(ieVideoChannels);
}

void FileInfo::setVideoBitRate(uint32_t bitRate)
{
    FVideoBitRate = bitRate;
    FPresent.set(ieVideoBitRate);
}

void FileInfo::setVideoFramesPerSecond(float framesPerSecond)
{
    FVideoFramesPerSecond = framesPerSecond;
    FPresent.set(ieVideoFramesPerSecond);
}

void FileInfo::setAudioChannels(uint32_t channels)
{
    FAudioChannels = channels;
    FPresent.set(ieAudioChannels);
}

void FileInfo::setAudioBitRate(uint32_t bitRate)
{
    FAudioBitRate = bitRate;
    FPresent.set(ieAudioBitRate);
}

void FileInfo::setAudioFrequency(uint32_t frequency)
{
    FAudioFrequency = frequency;
    FPresent.set(ieAudioFrequency);
}

// Compressed and uncompressed size are marked separately, so one can be known without the other.
void FileInfo::setCompressedSize(uint64_t size)
{
    FCompressedSize = size;
    FPresent.set(ieCompressedSize);
}

void FileInfo::setUncompressedSize(uint64_t size)
{
    FUncompressedSize = size;
    FPresent.set(ieUncompressedSize);
}

// A count of 0 is marked present as well, which tells "no files" from "not counted".
void FileInfo::setFileCount(uint32_t count)
{
    FFileCount = count;
    FPresent.set(ieFileCount);
}

void FileInfo::setDirectoryCount(uint32_t count)
{
    FDirectoryCount = count;
    FPresent.set(ieDirectoryCount);
}
