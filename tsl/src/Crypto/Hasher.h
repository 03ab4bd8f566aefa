// Crypto::Hasher: a message digest that bytes are fed into and that hands out its digest as bytes
// and as upper-case hexadecimal text. The digest is computed on first request and kept until
// more bytes arrive; computing it never ends the message, so updates may follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Crypto {

class Hasher {
public:
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    virtual ~Hasher() = default;

    /// Feeds bytes (none is allowed); the digest is computed again on the next request.
    void update(const void* bytes, uint32_t length);
    /// Starts a new message. The count of bytes fed since construction is kept.
    void reset();

    /// The digest size in bytes.
    uint32_t digestSize() const { return (FDigestBits + 7) / 8; }
    /// digestSize bytes of the digest of everything fed since the last reset; valid until the
    /// next update, reset or destruction.
    const uint8_t* digest();
    /// The digest as upper-case hexadecimal text, two characters a byte.
    std::string hexDigest();

    const std::string& name() const { return FName; }
    uint64_t byteCount() const { return FByteCount; }

protected:
    Hasher(std::string name, uint32_t digestBits);

    virtual void doUpdate(const uint8_t* bytes, uint32_t length) = 0;
    virtual void doReset() = 0;
    /// Writes the digest of the message so far into digest (size bytes) and leaves the running
    /// state as it was.
    virtual void doFinal(uint8_t* digest, uint32_t size) = 0;

private:
    void compute();

    uint64_t FByteCount = 0;
    const uint32_t FDigestBits;
    const std::string FName;
    std::vector<uint8_t> FDigest;
    std::string FHexDigest;
    bool FDigestValid = false;
};

} // namespace Crypto
