// The value types of a track's description: its handler, its sample descriptions and its
// sample tables as read from the stbl atom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::QuickTime {

enum EMediaTrackHandler : uint8_t { mthUnknown = 0, mthVideo = 1, mthSound = 2, mthHint = 3, mthNull = 4, mthGeneric = 5 };
enum EVideoFormat : uint8_t { vfUnknown = 0, vfAvc1 = 1, vfJpeg = 2 };
enum EAudioFormat : uint8_t { afUnknown = 0, afMp4a = 1, afTwos = 2, afSowt = 3 };

/// "UNKNOWN", "Video", ...; any other value as "(EMediaTrackHandler) " and its number.
std::string mediaTrackHandlerText(EMediaTrackHandler handler);
/// "UNKNOWN", "AVC1", "JPEG"; otherwise "(EVideoFormat) " and the number.
std::string videoFormatText(EVideoFormat format);
/// "UNKNOWN", "MP4A", "TWOS", "SOWT"; otherwise "(EAudioFormat) " and the number.
std::string audioFormatText(EAudioFormat format);

struct VideoSampleDescription {
    std::string CompressorName; // as read: escaped only when written
    EVideoFormat Format = vfUnknown;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

struct AudioSampleDescription {
    uint32_t ChannelCount = 0;
    uint32_t SampleSize = 0; // bits per sample
    uint32_t SampleRate = 0; // 16.16 fixed point
    EAudioFormat Format = afUnknown;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

struct SampleChunkMapEntry {
    uint32_t SamplesPerChunk = 0;
    uint32_t SampleDescriptionIndex = 0;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

/// One size per sample, or one size for all samples (with the count the table states).
class SampleSizes {
public:
    void setFixed(uint32_t size, uint32_t count)
    {
        FDynamicSize.clear();
        FFixedSize = size;
        FFixedCount = count;
    }
    void setDynamic(std::vector<uint32_t> sizes)
    {
        FDynamicSize = std::move(sizes);
        FFixedSize = 0;
        FFixedCount = 0;
    }
    void clear() { setFixed(0, 0); }

    bool isFixed() const { return FDynamicSize.empty(); }
    uint32_t fixedSize() const { return FFixedSize; }
    /// The sample count of a fixed-size table.
    uint32_t fixedCount() const { return FFixedCount; }
    const std::vector<uint32_t>& dynamicSizes() const { return FDynamicSize; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::vector<uint32_t> FDynamicSize;
    uint32_t FFixedSize = 0;
    uint32_t FFixedCount = 0;
};

} // namespace ContentRecognition::QuickTime
