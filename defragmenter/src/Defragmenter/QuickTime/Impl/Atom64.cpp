// ContentRecognition::QuickTime::Atom64.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/Atom64.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>

using namespace ContentRecognition::QuickTime;

// Decodes an atom header from 16 big-endian bytes and writes it to the log. read fetches the bytes
// from a view and hands them to fromBytes, which fills all three fields without judging them.
// FSize64 therefore holds whatever follows an 8-byte header, and it counts as a size only when
// isExtended finds FSize32 equal to 1.
Atom64 Atom64::fromBytes(const uint8_t* bytes)
{
    Atom64 header;
    header.FSize32 = Utils::readBigEndian32(bytes);
    header.FType = Utils::readBigEndian32(bytes + 4);
    header.FSize64 = Utils::readBigEndian64(bytes + 8);
    return header;
}

Atom64 Atom64::read(Utils::DataView& view, uint64_t position)
{
    const uint64_t size = view.size();
    // The test position <= size must come first: without it size - position would wrap for a
    // position past the end.
    if (position <= size && size - position >= ReadLength)
        return fromBytes(view.requireData(position, ReadLength));
    uint8_t bytes[ReadLength] = {};
    if (position < size) {
        // Fewer than ReadLength bytes remain here, so the cast cannot truncate and the copy stays
        // within bytes.
        const uint32_t available = uint32_t(size - position);
        std::memcpy(bytes, view.requireData(position, available), available);
    }
    return fromBytes(bytes);
}

std::string Atom64::typeText() const { return atomTypeText(FType); }

void Atom64::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Size32", FSize32);
    dumper.member("ID", typeText());
    if (isExtended())
        dumper.member("Size64", FSize64);
}
