// ContentRecognition::ContentRecognizerKorgSong.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerKorgSong.h"

#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

namespace {

constexpr uint32_t HeaderSize = 1064;
constexpr uint32_t SongSlots = 200;
constexpr uint32_t RecordProbe = 384; // the part of a record the test reads
constexpr uint32_t RecordSize = 484;

/// A 384-byte block as 96 little-endian words: a record starts with a zero word and holds, among
/// the other 95, at least one zero, at least one value of 1 to 200 and nothing above 200.
bool isRecord(const uint8_t* block)
{
    if (Utils::readLittleEndian32(block) != 0)
        return false;
    bool zero = false;
    bool index = false;
    for (uint32_t i = 1; i < RecordProbe / 4; ++i) {
        const uint32_t word = Utils::readLittleEndian32(block + 4 * i);
        if (word > SongSlots)
            return false;
        if (word == 0)
            zero = true;
        else
            index = true;
    }
    return zero && index;
}

} // namespace

bool ContentRecognizerKorgSong::analyze()
{
    const uint8_t* header = FView->requireBytes<8>(0);
    return (header[4] == 'P' || header[4] == 'c') && header[5] == 1;
}

ErrorCodes::EResult ContentRecognizerKorgSong::doAnalyze()
{
    const uint8_t* header = FView->requireBytes<HeaderSize>(0);
    const uint32_t storedLength = Utils::readBigEndian32(header + 20);
    const uint32_t lower = Utils::readBigEndian32(header + 32);
    const uint32_t upper = Utils::readBigEndian32(header + 36);
    if (upper <= lower)
        return ErrorCodes::resOK;
    const uint32_t usedSlots = header[843];
    if (usedSlots < 1 || usedSlots > SongSlots)
        return ErrorCodes::resOK;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < SongSlots; ++i) {
        const uint8_t slot = header[844 + i];
        if (slot == 0xFF)
            continue;
        if (slot >= SongSlots)
            return ErrorCodes::resOK;
        const uint32_t song = Utils::readBigEndian32(header + 40 + 4 * slot);
        if (song < lower || song >= upper)
            return ErrorCodes::resOK;
        ++counted;
    }
    if (counted != usedSlots)
        return ErrorCodes::resOK;

    // Sums are taken in 64 bits: one that overflows its 32-bit fields is no Korg header.
    const uint64_t p1 = Utils::readBigEndian32(header + 1044);
    const uint64_t p2 = Utils::readBigEndian32(header + 1048);
    const uint64_t p3 = Utils::readBigEndian32(header + 1052);
    const uint64_t p4 = Utils::readBigEndian32(header + 1056);
    const uint64_t p5 = Utils::readBigEndian32(header + 1060);
    if (p1 != 0 ? (p4 + p5 != p1 || p1 + p2 != p3) : p4 + p5 != p3)
        return ErrorCodes::resOK;
    const uint64_t expected = p3 + (upper - lower);
    if (expected > UINT32_MAX)
        return ErrorCodes::resOK;

    uint64_t size = expected;
    if (storedLength == expected) {
        // Records follow a song whose stored length agrees; beyond the type's largest size the
        // file cannot be taken anyway, so the walk stops there.
        const uint64_t limit = FDefinition->MaxAllowedSize;
        while (size <= limit && isRecord(FView->requireData(size, RecordProbe)))
            size += RecordSize;
    }
    addResult(FDefinition->primaryFileType(), size);
    return ErrorCodes::resOK;
}
