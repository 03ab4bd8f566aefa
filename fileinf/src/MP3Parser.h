// FileInf::MP3Parser: follows a stream of MPEG audio frames (MPEG-1, 2 and 2.5, Layers I to III)
// to find where the file ends, its sampling frequency, channel count and highest bit rate,
// stepping over the ID3 and Lyrics3 tags around the frames.
#pragma once

#include "fileinf/src/AudioFrameParser.h"

#include <array>
#include <cstdint>

namespace FileInf {

class MP3Parser : public AudioFrameParser {
public:
    /// The window [0, end of the view); view is not owned.
    explicit MP3Parser(Utils::DataView& view);

    /// 1 or 2, from the first frame; 0 before a walk.
    uint32_t audioChannels() const { return FAudioChannels; }
    /// The highest frame bit rate seen, bit/s.
    uint32_t audioBitRate() const { return FAudioBitRate; }
    /// The sampling frequency of the first frame, Hz.
    uint32_t audioFrequency() const { return FAudioFrequency; }

    /// Whether the 4 bytes are a frame header that may follow the last accepted frame: the
    /// bit rate and the padding may change from frame to frame (variable-bit-rate streams),
    /// every other field must stay.
    bool isFrameHeader(const uint8_t* header) const;

    /// The fields of a frame header.
    static uint32_t version(const uint8_t* h) { return (h[1] >> 3) & 3; } // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    static uint32_t layer(const uint8_t* h) { return (h[1] >> 1) & 3; } // 1 Layer III .. 3 Layer I
    static uint32_t protection(const uint8_t* h) { return h[1] & 1; }
    static uint32_t bitRateIndex(const uint8_t* h) { return h[2] >> 4; }
    static uint32_t samplingIndex(const uint8_t* h) { return (h[2] >> 2) & 3; }
    static uint32_t padding(const uint8_t* h) { return (h[2] >> 1) & 1; }
    static uint32_t channelMode(const uint8_t* h) { return h[3] >> 6; }
    static uint32_t emphasis(const uint8_t* h) { return h[3] & 3; }
    /// Hz; 0 for the reserved values.
    static uint32_t samplingFrequency(const uint8_t* h);
    /// bit/s; 0 for free format, the invalid index and reserved versions or layers.
    static uint32_t bitRate(const uint8_t* h);
    /// Bytes of the whole frame (header, CRC and data); 0 when the header has no valid rate.
    static uint32_t frameLength(const uint8_t* h);

protected:
    bool nextFrame() override;
    void resetFrameChain() override;
    EFileType streamFileType() const override { return ftMP3; }
    void reset() override;

private:
    std::array<uint8_t, 4> FLastHeader {};
    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioFrequency = 0;
};

} // namespace FileInf
