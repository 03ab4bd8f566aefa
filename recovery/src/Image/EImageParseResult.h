// Image::EImageParseResult: the outcome of decoding one picture.
#pragma once

#include <cstdint>
#include <ostream>

namespace Image {

enum EImageParseResult : int32_t {
    ipSuccess = 0,
    ipUnsupported = 1,
    ipFailed = 2,
    ipCanceled = 3,
};

/// "Success", "Unsupported", "Failed", "Canceled"; null for any other value.
inline const char* imageParseResultText(EImageParseResult result)
{
    switch (result) {
    case ipSuccess:
        return "Success";
    case ipUnsupported:
        return "Unsupported";
    case ipFailed:
        return "Failed";
    case ipCanceled:
        return "Canceled";
    }
    return nullptr;
}

/// Log lines write the text, or "(EImageParseResult) " and the number.
inline std::ostream& operator<<(std::ostream& out, EImageParseResult result)
{
    if (const char* text = imageParseResultText(result))
        return out << text;
    return out << "(EImageParseResult) " << static_cast<int32_t>(result);
}

} // namespace Image
