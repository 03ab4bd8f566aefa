/*
 * Feeds bytes to a derived algorithm and hands out its digest in two forms, both made by compute
 * on the first request after update or reset has cleared the valid flag.
 */
#include "tsl/src/Crypto/Hasher.h"

#include "foundation/src/Utils/TextFormat.h"

using namespace Crypto;

Hasher::Hasher(std::string name, uint32_t digestBits)
    : FDigestBits(digestBits)
    , FName(std::move(name))
{
}

void Hasher::update(const void* bytes, uint32_t length)
{
    FByteCount += length;
    FDigestValid = false;
    doUpdate(static_cast<const uint8_t*>(bytes), length);
}

void Hasher::reset()
{
    FDigestValid = false;
    FHexDigest.clear();
    FDigest.clear();
    doReset();
}

const uint8_t* Hasher::digest()
{
    if (!FDigestValid)
        compute();
    return FDigest.data();
}

std::string Hasher::hexDigest()
{
    if (!FDigestValid)
        compute();
    return FHexDigest;
}

void Hasher::compute()
{
    FDigest.assign(digestSize(), 0);
    doFinal(FDigest.data(), digestSize());
    FHexDigest = Utils::bytesToHex(FDigest.data(), FDigest.size(), true);
    // Set last: if doFinal throws, the next request computes the digest again.
    FDigestValid = true;
}
