// FileInf::MPEGPSParser: walks an MPEG-1 or MPEG-2 program stream pack by pack and packet by
// packet for its end, its exact type (MPEG-1, MPEG-2 or the camcorder variant) and the picture
// and sound parameters of the first packet of each elementary stream.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <map>

namespace FileInf {

class MPEGPSParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit MPEGPSParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    // The caller's bound, Parser::setMaxFileSize: a window offset that no read of the walk passes
    // (a content type's largest size); none by default. A walk that reaches it ends as psPartial at
    // the last pack boundary.

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    /// Mux rate of the last pack header, in bit/s.
    uint32_t bitRate() const { return FBitRate; }
    uint32_t videoStreams() const { return FVideoStreams; }
    uint32_t audioStreams() const { return FAudioStreams; }
    int32_t videoBitRate() const { return FVideoBitRate; }
    float framesPerSecond() const { return FFramesPerSecond; }
    uint32_t audioBitRate() const { return FAudioBitRate; }
    uint32_t audioFrequency() const { return FAudioFrequency; }
    /// Seconds from the first packet's presentation time to the last one's, and a frame past
    /// it; 0 without two times (pfDetails reads them).
    float duration() const;
    /// Packets seen per stream id (0xBD ... 0xEF).
    const std::map<uint8_t, int32_t>& streamPackets() const { return FStreamPackets; }

    /// n (at most 32) bits from bitOffset bits past the read position, as an unsigned value;
    /// throws Utils::DataAccessError when the bytes that hold them cannot be read.
    uint32_t peekBits(uint64_t bitOffset, uint32_t n);
    /// peekBits (0, n), then moves the read position past them.
    uint32_t readBits(uint32_t n);
    /// The next 32 bits, leading zero bytes skipped one at a time. The first read throws
    /// when the data ends; data that ends, or a run of zero bytes too long for a stream,
    /// during the skipping gives 0.
    uint32_t nextStartCode();
    uint64_t bitPosition() const { return FBitPosition; }
    void setBitPosition(uint64_t bitPosition) { FBitPosition = bitPosition; }

    // Readers of single structures, not used by the walk. Each starts just past a start code
    // (at the length field for packets); results as in the walk: 0 accepted, 2 not.
    /// A start-code loop over an MPEG-2 stream up to its first video packet.
    uint32_t parseMPEG2();
    /// A video packet with an MPEG-2 header and a sequence header at its payload's start.
    uint32_t processVideoPacketMPEG2();
    void readPackHeaderMPEG1();
    void readPackHeaderMPEG2();
    uint32_t readVideoPacketMPEG1();
    uint32_t readAudioPacketMPEG1();
    /// Reads the 16-bit packet length and moves past the packet.
    void skipPacket();
    /// The PES header skip of the form FFileType selects.
    void skipPESHeader();

protected:
    /// pfDetails: first packets of the audio and video streams; pfFileType: the "CANON"
    /// text of the camcorder variant; pfFileSize: no limit of 500 packs, and a program stream
    /// that follows the end code is walked too.
    EParseStatus doParse() override;
    void reset() override;

private:
    enum EPackResult : uint32_t { prOK = 0, prInvalid = 2, prDataEnd = 3 };

    EPackResult parsePack();
    void skipPESHeaderMPEG1();
    void skipPESHeaderMPEG2();
    void skipPESHeaderFields(
        uint32_t ptsDts, bool escr, bool esRate, bool trickMode, bool copyInfo, bool crc, bool extension);
    uint32_t readAudioFrameHeader();
    /// Notes the time of the PES header's PTS field, which starts at the read position.
    void notePresentationTime();
    uint32_t readVideoSequenceHeader(bool variableRate);
    void searchCanonText();
    uint64_t bytePosition() const { return FBitPosition / 8; }
    /// True when no byte is left to read at the position; marks a hit search limit.
    bool atReadEnd();

    uint64_t FBitPosition = 0;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    int32_t FVideoBitRate = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FBitRate = 0;
    uint32_t FVideoStreams = 0;
    uint32_t FAudioStreams = 0;
    uint32_t FAudioFrequency = 0;
    float FFramesPerSecond = 0;
    static constexpr uint64_t NoTime = ~uint64_t(0);
    uint64_t FFirstPresentationTime = NoTime; // in 90 kHz ticks
    uint64_t FLastPresentationTime = 0;
    std::map<uint8_t, int32_t> FStreamPackets;
    uint64_t FReadEnd = 0; // min(window size, search limit) for the current parse
    bool FLimitHit = false;
};

} // namespace FileInf
