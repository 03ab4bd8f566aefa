// Crypto::MD5Hasher: MD5 as RFC 1321 publishes it. The diagnostics report names each picture it
// writes by the MD5 of the picture's bytes.
#pragma once

#include "tsl/src/Crypto/Hasher.h"

#include <array>
#include <cstdint>

namespace Crypto {

class MD5Hasher : public Hasher {
public:
    MD5Hasher();

protected:
    void doUpdate(const uint8_t* bytes, uint32_t length) override;
    void doReset() override;
    /// Finishes a copy of the context, so that the message can go on.
    void doFinal(uint8_t* digest, uint32_t size) override;

private:
    struct Context {
        std::array<uint32_t, 4> FState;
        std::array<uint32_t, 2> FBitCount; // low word first
        std::array<uint8_t, 64> FBuffer;

        void update(const uint8_t* bytes, uint32_t length);
        void transform(const uint8_t* block);
    };

    Context FContext {};
};

} // namespace Crypto
