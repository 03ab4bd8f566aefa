// FileInf::OGGParser.
#include "fileinf/src/OGGParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <cstring>
#include <unordered_map>

using namespace FileInf;

namespace {

constexpr uint32_t PageHeaderLength = 27;
constexpr uint8_t BeginningOfStream = 0x02;
constexpr uint8_t EndOfStream = 0x04;

bool isCapturePattern(const uint8_t* page) { return std::memcmp(page, "OggS", 4) == 0; }

} // namespace

OGGParser::OGGParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
}

EParseStatus OGGParser::doParse()
{
    const uint8_t* first = requireBytes<PageHeaderLength>(0);
    if (!isCapturePattern(first) || first[5] != BeginningOfStream)
        return psFailed;

    // Serial number → whether the stream is still open. The walk ends once every stream
    // that appeared has had its end-of-stream page: interleaved streams rarely end on the
    // same page, and stopping at the first end would cut the others short.
    std::unordered_map<uint32_t, bool> streams;
    uint32_t openStreams = 0;
    uint64_t position = 0;
    EParseStatus status = psComplete;
    for (;;) {
        // A stream without an end-of-stream page that fills the window exactly ends there.
        if (position == size())
            break;
        const uint8_t* header = requireBytes<PageHeaderLength>(position);
        if (!isCapturePattern(header))
            break;
        const uint8_t headerType = header[5];
        const uint32_t serial = Utils::readLittleEndian32(header + 14);
        const uint32_t segments = header[26];
        uint64_t bodyLength = 0;
        if (segments != 0) {
            const uint8_t* table = requireData(position + PageHeaderLength, segments);
            for (uint32_t i = 0; i < segments; ++i)
                bodyLength += table[i];
        }
        const uint64_t pageEnd = position + PageHeaderLength + segments + bodyLength;
        if (pageEnd > MaxStreamSize) {
            LOG_DEBUG(this) << "Ogg stream reaches 4 GiB at " << position;
            status = psPartial;
            break;
        }
        auto [stream, isNew] = streams.try_emplace(serial, true);
        if (isNew) {
            if (streams.size() > MaxStreamCount) {
                streams.erase(stream);
                status = psPartial;
                break;
            }
            ++openStreams;
        }
        position = pageEnd;
        if ((headerType & EndOfStream) && stream->second) {
            stream->second = false;
            if (--openStreams == 0)
                break;
        }
    }
    FFileSize = position;
    FFileType = ftOGG;
    FStreamCount = uint32_t(streams.size());
    return status;
}
