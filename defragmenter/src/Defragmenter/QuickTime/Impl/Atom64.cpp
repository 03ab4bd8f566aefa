// ContentRecognition::QuickTime::Atom64.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/Atom64.h"

#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

using namespace ContentRecognition::QuickTime;

Atom64 Atom64::fromBytes(const uint8_t* bytes)
{
    Atom64 header;
    header.FSize32 = Utils::readBigEndian32(bytes);
    header.FType = Utils::readBigEndian32(bytes + 4);
    header.FSize64 = Utils::readBigEndian64(bytes + 8);
    return header;
}

std::string Atom64::typeText() const { return atomTypeText(FType); }

void Atom64::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Size32", FSize32);
    dumper.member("ID", typeText());
    if (isExtended())
        dumper.member("Size64", FSize64);
}
