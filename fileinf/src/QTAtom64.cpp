// FileInf::QTAtom64.
#include "fileinf/src/QTAtom64.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

using namespace FileInf;

std::string FileInf::fourCCText(uint32_t type)
{
    // The highest byte comes first, so 0x6D6F6F76 gives "moov". The list form yields exactly four
    // characters, zero bytes included, where a C string would stop at the first zero.
    return { char(type >> 24), char(type >> 16), char(type >> 8), char(type) };
}

QTAtom64::QTAtom64(const uint8_t* header)
    : FSize32(Utils::readBigEndian32(header))
    , FType(Utils::readBigEndian32(header + 4))
{
}

void QTAtom64::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("ID", fourCCText(FType));
    dumper.member("Size32", FSize32);
}
