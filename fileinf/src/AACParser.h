// FileInf::AACParser: follows a stream of AAC frames in ADTS form to find where it ends,
// stepping over the ID3 and Lyrics3 tags around the frames as MPEG audio streams do.
#pragma once

#include "fileinf/src/AudioFrameParser.h"

#include <array>
#include <cstdint>

namespace FileInf {

class AACParser : public AudioFrameParser {
public:
    /// The window [0, end of the view); view is not owned.
    explicit AACParser(Utils::DataView& view);

    /// Whether the 7 bytes are an ADTS header that may follow the last accepted frame: the
    /// sampling frequency, channel configuration and profile stay those of the stream.
    bool isFrameHeader(const uint8_t* header) const;
    /// Whether the 7 bytes are an ADTS header of any stream.
    static bool isValidHeader(const uint8_t* header);
    /// Whether a stream can begin within the first bytes: an ID3v2 tag at 0, or an ADTS
    /// header at one of the places the walk looks for the first frame (0 to 3). Costs no
    /// allocation; fewer than 10 bytes always may.
    static bool mayStartAt(const uint8_t* bytes, size_t length);

    /// The fields of an ADTS header.
    static uint32_t syncWord(const uint8_t* b) { return uint32_t(b[0]) << 4 | b[1] >> 4; }
    static uint32_t layer(const uint8_t* b) { return (b[1] >> 1) & 3; }
    static uint32_t profile(const uint8_t* b) { return b[2] >> 6; }
    static uint32_t samplingIndex(const uint8_t* b) { return (b[2] >> 2) & 0x0F; }
    static uint32_t channelConfiguration(const uint8_t* b) { return (b[2] & 1) << 2 | b[3] >> 6; }
    /// Bytes of the whole frame, its header included.
    static uint32_t frameLength(const uint8_t* b)
    {
        return uint32_t(b[3] & 3) << 11 | uint32_t(b[4]) << 3 | b[5] >> 5;
    }

protected:
    bool nextFrame() override;
    void resetFrameChain() override;
    EFileType streamFileType() const override { return ftAAC; }

private:
    std::array<uint8_t, 7> FLastHeader {};
};

} // namespace FileInf
