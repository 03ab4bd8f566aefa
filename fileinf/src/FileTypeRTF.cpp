// FileInf::FileTypeRTF: rich-text documents.
#include "fileinf/src/FileTypeRTF.h"

#include "fileinf/src/FileInfo.h"

#include <algorithm>

using namespace FileInf;

namespace {
constexpr uint64_t ChunkLength = 512;
} // namespace

bool FileTypeRTF::identify()
{
    // RTF is 7-bit text: a byte with the top bit set is not part of the document.
    const uint64_t dataEnd = FSize != 0 ? std::min(FSize, size()) : size();
    int64_t depth = 0;
    bool escaped = false;
    uint64_t position = 0;
    uint64_t end = dataEnd;
    while (position < dataEnd && end == dataEnd) {
        // The last chunk is read as far as the file goes, not a whole chunk past it.
        const uint32_t length = uint32_t(std::min(ChunkLength, dataEnd - position));
        const uint8_t* chunk = data(position, length);
        if (!chunk) {
            end = position;
            break;
        }
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t byte = chunk[i];
            if (byte >= 0x80) {
                end = position + i;
                break;
            }
            if (byte == '\\') {
                escaped = !escaped;
                continue;
            }
            if (byte == '{' && !escaped)
                ++depth;
            else if (byte == '}' && !escaped && --depth == 0) {
                end = position + i + 1;
                break;
            }
            escaped = false;
        }
        position += length;
    }
    FInfo.setEstimatedFileSize(end);
    FInfo.setFileType(ftRTF);
    return true;
}
