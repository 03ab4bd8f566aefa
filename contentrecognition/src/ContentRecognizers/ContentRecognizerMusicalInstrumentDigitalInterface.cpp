// ContentRecognition::ContentRecognizerMusicalInstrumentDigitalInterface.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMusicalInstrumentDigitalInterface.h"

#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition;

ErrorCodes::EResult ContentRecognizerMusicalInstrumentDigitalInterface::doAnalyze()
{
    const uint16_t trackCount = FView->requireUInt16BE(10);
    // The header chunk is taken as its usual 14 bytes; its length field is not read.
    uint64_t position = 14;
    for (uint32_t track = 0; track < trackCount; ++track) {
        const uint8_t* chunk = FView->requireBytes<8>(position);
        if (std::memcmp(chunk, "MTrk", 4) != 0)
            break;
        // A chunk whose length and header overflow the 32-bit length is no chunk of a MIDI
        // file; read modulo 2^32 it would not advance the walk.
        const uint64_t chunkSize = uint64_t(Utils::readBigEndian32(chunk + 4)) + 8;
        if (chunkSize > UINT32_MAX)
            return ErrorCodes::resOK;
        position += chunkSize;
    }
    addResult(FDefinition->primaryFileType(), position);
    return ErrorCodes::resOK;
}
