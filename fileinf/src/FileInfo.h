// FileInf::FileInfo: what the system knows of one identified file: its type and size and the
// metadata a file-type handler could read, each element with a presence bit.
#pragma once

#include "fileinf/src/EByteOrder.h"
#include "fileinf/src/FileTypes.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace FileInf {

/// The elements of a record. Category, DeviceName and Resolution are derived from other
/// elements when read; all others are stored.
enum EInfoElement : int32_t {
    ieFileType = 0,
    ieCategory = 1,
    ieFileSize = 2,
    ieMisc1 = 3,
    ieMisc2 = 4,
    ieEstimatedFileSize = 5,
    ieEncrypted = 6,
    ieByteOrder = 7,
    ieDeviceBrand = 8,
    ieDeviceModel = 9,
    ieDeviceName = 10,
    ieOriginalFileName = 11,
    ieTimeStamp = 12,
    ieAuthor = 13,
    ieTitle = 14,
    ieCopyright = 15,
    ieDescription = 16,
    ieArtist = 17,
    ieAlbum = 18,
    ieGenre = 19,
    ieTrackNumber = 20,
    ieWidth = 21,
    ieHeight = 22,
    ieResolution = 23,
    ieBitsPerPixel = 24,
    ieHorizontalPixelsPerMeter = 25,
    ieVerticalPixelsPerMeter = 26,
    ieISOSpeedRatings = 27,
    ieExposureTime = 28,
    ieFNumber = 29,
    ieDuration = 30,
    ieBitRate = 31,
    ieVideoChannels = 32,
    ieVideoBitRate = 33,
    ieVideoFramesPerSecond = 34,
    ieAudioChannels = 35,
    ieAudioBitRate = 36,
    ieAudioFrequency = 37,
    ieCompressedSize = 38,
    ieUncompressedSize = 39,
    ieFileCount = 40,
    ieDirectoryCount = 41,
    /// No element.
    ieCount = 42,
};

class FileInfo {
public:
    /// FileType ftUnknown, with FileType and Category present; nothing else.
    FileInfo();

    /// Back to the state of a new record. Stored values stay, but as absent they are never shown.
    void reset();

    bool isPresent(EInfoElement element) const;
    /// Marks one element present; an id outside 0 to 41 is ignored.
    void setPresent(EInfoElement element);

    /// The element's name ("FileType" ... "DirectoryCount"); "<unknown>" for any other id.
    static const char* elementName(EInfoElement element);
    /// The element whose name equals the text exactly (case-sensitive); ieCount when none does.
    static EInfoElement elementFromName(std::string_view name);

    /// The text of the element's value when it is present; empty when it is not and for an id
    /// outside 0 to 41.
    std::string valueText(EInfoElement element) const;
    /// The model alone when it already names the brand's first word, else brand and model.
    std::string deviceNameText() const;
    /// Width "x" height.
    std::string resolutionText() const;

    /// The category of the record's file type (builds the file-type table on first use).
    EFileCategory category() const;

    // Setters mark their element present; setting brand or model also marks DeviceName, and
    // setting width or height while the other is present marks Resolution.
    void setFileType(EFileType fileType);
    void setFileSize(uint64_t size);
    void setMisc1(std::string text);
    void setMisc2(std::string text);
    void setEstimatedFileSize(uint64_t size);
    void setEncrypted(bool encrypted);
    void setByteOrder(EByteOrder byteOrder);
    void setDeviceBrand(std::string brand);
    void setDeviceModel(std::string model);
    void setOriginalFileName(std::string name);
    void setTimeStamp(std::string timeStamp);
    void setAuthor(std::string author);
    void setTitle(std::string title);
    void setCopyright(std::string copyright);
    void setDescription(std::string description);
    void setArtist(std::string artist);
    void setAlbum(std::string album);
    void setGenre(std::string genre);
    void setTrackNumber(int32_t trackNumber);
    void setWidth(uint32_t width);
    void setHeight(uint32_t height);
    void setBitsPerPixel(uint32_t bitsPerPixel);
    void setHorizontalPixelsPerMeter(uint32_t pixelsPerMeter);
    void setVerticalPixelsPerMeter(uint32_t pixelsPerMeter);
    void setISOSpeedRatings(uint32_t isoSpeed);
    void setExposureTime(uint64_t numerator, uint64_t denominator);
    void setFNumber(float fNumber);
    void setDuration(float seconds);
    void setBitRate(uint32_t bitRate);
    void setVideoChannels(uint32_t channels);
    void setVideoBitRate(uint32_t bitRate);
    void setVideoFramesPerSecond(float framesPerSecond);
    void setAudioChannels(uint32_t channels);
    void setAudioBitRate(uint32_t bitRate);
    void setAudioFrequency(uint32_t frequency);
    void setCompressedSize(uint64_t size);
    void setUncompressedSize(uint64_t size);
    void setFileCount(uint32_t count);
    void setDirectoryCount(uint32_t count);

    // Stored values; meaningful only while their element is present.
    EFileType fileType() const { return FFileType; }
    uint64_t fileSize() const { return FFileSize; }
    const std::string& misc1() const { return FMisc1; }
    const std::string& misc2() const { return FMisc2; }
    uint64_t estimatedFileSize() const { return FEstimatedFileSize; }
    bool encrypted() const { return FEncrypted; }
    EByteOrder byteOrder() const { return FByteOrder; }
    const std::string& deviceBrand() const { return FDeviceBrand; }
    const std::string& deviceModel() const { return FDeviceModel; }
    const std::string& originalFileName() const { return FOriginalFileName; }
    const std::string& timeStamp() const { return FTimeStamp; }
    const std::string& author() const { return FAuthor; }
    const std::string& title() const { return FTitle; }
    const std::string& copyright() const { return FCopyright; }
    const std::string& description() const { return FDescription; }
    const std::string& artist() const { return FArtist; }
    const std::string& album() const { return FAlbum; }
    const std::string& genre() const { return FGenre; }
    int32_t trackNumber() const { return FTrackNumber; }
    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    uint32_t horizontalPixelsPerMeter() const { return FHorizontalPixelsPerMeter; }
    uint32_t verticalPixelsPerMeter() const { return FVerticalPixelsPerMeter; }
    uint32_t isoSpeedRatings() const { return FISOSpeedRatings; }
    uint64_t exposureTimeNumerator() const { return FExposureTimeNumerator; }
    uint64_t exposureTimeDenominator() const { return FExposureTimeDenominator; }
    float fNumber() const { return FFNumber; }
    float duration() const { return FDuration; }
    uint32_t bitRate() const { return FBitRate; }
    uint32_t videoChannels() const { return FVideoChannels; }
    uint32_t videoBitRate() const { return FVideoBitRate; }
    float videoFramesPerSecond() const { return FVideoFramesPerSecond; }
    uint32_t audioChannels() const { return FAudioChannels; }
    uint32_t audioBitRate() const { return FAudioBitRate; }
    uint32_t audioFrequency() const { return FAudioFrequency; }
    uint64_t compressedSize() const { return FCompressedSize; }
    uint64_t uncompressedSize() const { return FUncompressedSize; }
    uint32_t fileCount() const { return FFileCount; }
    uint32_t directoryCount() const { return FDirectoryCount; }

private:
    void markDeviceName();
    void markResolution();

    std::bitset<ieCount> FPresent;
    EFileType FFileType = ftUnknown;
    uint64_t FFileSize = 0;
    std::string FMisc1;
    std::string FMisc2;
    uint64_t FEstimatedFileSize = 0;
    bool FEncrypted = false;
    EByteOrder FByteOrder = boUnknown;
    std::string FDeviceBrand;
    std::string FDeviceModel;
    std::string FOriginalFileName;
    std::string FTimeStamp;
    std::string FAuthor;
    std::string FTitle;
    std::string FCopyright;
    std::string FDescription;
    std::string FArtist;
    std::string FAlbum;
    std::string FGenre;
    int32_t FTrackNumber = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    uint32_t FHorizontalPixelsPerMeter = 0;
    uint32_t FVerticalPixelsPerMeter = 0;
    uint32_t FISOSpeedRatings = 0;
    uint64_t FExposureTimeNumerator = 0;
    uint64_t FExposureTimeDenominator = 0;
    float FFNumber = 0;
    float FDuration = 0;
    uint32_t FBitRate = 0;
    uint32_t FVideoChannels = 0;
    uint32_t FVideoBitRate = 0;
    float FVideoFramesPerSecond = 0;
    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioFrequency = 0;
    uint64_t FCompressedSize = 0;
    uint64_t FUncompressedSize = 0;
    uint32_t FFileCount = 0;
    uint32_t FDirectoryCount = 0;
};

} // namespace FileInf
