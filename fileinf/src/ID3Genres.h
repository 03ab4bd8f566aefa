// FileInf::id3GenreName: the genre names of ID3 tags by genre number (the ID3v1 list with the
// extensions up to 125, spelled as the tags' readers have always shown them).
#pragma once

#include <cstdint>

namespace FileInf {

/// The name of genre number n, or null for the numbers without a name (126 to 255 and
/// anything outside 0 to 255).
const char* id3GenreName(int64_t n);

} // namespace FileInf
