// FileInf::MP3Parser: follows a stream of MPEG audio frames (MPEG-1, 2 and 2.5, Layers I to III)
// to find where the file ends, its sampling frequency, channel count and highest bit rate,
// stepping over the ID3 and Lyrics3 tags around the frames. A leading information frame
// (Xing, Info or VBRI, as LAME and ffmpeg write) counts as a frame; the audio frames after it
// chain among themselves.
#pragma once

#include "fileinf/src/AudioFrameParser.h"

#include <array>
#include <cstdint>

namespace FileInf {

class MP3Parser : public AudioFrameParser {
public:
    /// The window [0, end of the view); view is not owned.
    explicit MP3Parser(Utils::DataView& view);

    /// 1 or 2, from the first audio frame; 0 before a walk.
    uint32_t audioChannels() const { return FAudioChannels; }
    /// The highest bit rate of the audio frames seen, bit/s.
    uint32_t audioBitRate() const { return FAudioBitRate; }
    /// The sampling frequency of the first audio frame, Hz.
    uint32_t audioFrequency() const { return FAudioFrequency; }
    /// Seconds that the audio frames walked play (a tag's length may say otherwise).
    float streamDuration() const { return float(FStreamSeconds); }
    /// Whether the first frame was an information frame.
    bool hasInformationFrame() const { return FInformationFrame; }

    /// Whether the 4 bytes are a frame header that may follow the last accepted audio frame:
    /// the bit rate, padding, mode extension, copyright and original bits may change from
    /// frame to frame (variable bit rates, joint stereo switched per frame); version, layer,
    /// protection, sampling frequency, private bit, channel mode and emphasis must stay.
    bool isFrameHeader(const uint8_t* header) const;
    /// Whether the 4 bytes are a frame header of any stream.
    static bool isValidHeader(const uint8_t* header);
    /// Whether a stream can begin within the first bytes: an ID3v2 tag at 0, or a frame
    /// header at one of the places the walk looks for the first frame (0 to 3). Costs no
    /// allocation; fewer than 7 bytes always may.
    static bool mayStartAt(const uint8_t* bytes, size_t length);
    /// Whether the frame of this header, whose first `length` bytes are given, holds an
    /// information tag ("Xing" or "Info" after the side information, "VBRI" at 36).
    static bool holdsInformationTag(const uint8_t* frame, size_t length);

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
    /// Samples one frame holds: 384 in Layer I, 1152 in Layer II, in Layer III 1152 for MPEG-1
    /// and 576 for MPEG-2 and 2.5.
    static uint32_t samplesPerFrame(const uint8_t* h);
    /// Bytes of the whole frame (header, CRC and data); 0 when the header has no valid rate.
    static uint32_t frameLength(const uint8_t* h);

protected:
    bool nextFrame() override;
    void resetFrameChain() override;
    EFileType streamFileType() const override { return ftMP3; }
    bool tagsVouch() const override { return true; }
    void reset() override;

private:
    std::array<uint8_t, 4> FLastHeader {};
    bool FHasReference = false; // FLastHeader holds an audio frame's header
    bool FInformationFrame = false;
    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioFrequency = 0;
    double FStreamSeconds = 0;
};

} // namespace FileInf
