// FileInf::R3DParser: walks the atoms of a Redcode (R3D) clip, which lie on 4096-byte
// boundaries and begin with a "RED2" atom, to find the clip's end.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class R3DParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit R3DParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    /// The 16-byte atom header at the walk position: signature "R2" at 10, size below limit,
    /// and a listed type or one of the unlisted-atom pattern.
    bool isValidAtom(const uint8_t* header, uint64_t limit);
    /// Moves the walk position past the atom, its size rounded up to 4096 bytes; false for
    /// an atom that would not move it (size 0).
    bool processAtom(const uint8_t* header);
    uint64_t position() const { return FPosition; }

protected:
    /// Honours pfFileSize and pfFileType.
    EParseStatus doParse() override;
    void reset() override { FPosition = 0; }

private:
    uint64_t FPosition = 0;
};

} // namespace FileInf
