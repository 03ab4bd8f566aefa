// Names and classes of JPEG marker codes (the byte after 0xFF).
#pragma once

#include <cstdint>
#include <string>

namespace ContentRecognition::Jpeg {

/// "SOF0", "DHT", "RST3", ...; "UNDEFINED(xx)" for codes without a name.
std::string markerName(uint8_t code);

inline bool isRstMarker(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }
inline bool isSofMarker(uint8_t code)
{
    return (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) || code == 0xF7;
}
inline bool isSoiOrEoiMarker(uint8_t code) { return code == 0xD8 || code == 0xD9; }
inline bool isSosMarker(uint8_t code) { return code == 0xDA; }
/// A 16-bit length field follows the marker.
inline bool markerHasLength(uint8_t code)
{
    return code == 0x01 || (code >= 0xC0 && code <= 0xCF && code != 0xC8) || (code >= 0xDB && code <= 0xFE);
}
inline bool isSegmentMarker(uint8_t code) { return isSoiOrEoiMarker(code) || markerHasLength(code) || isSosMarker(code); }

} // namespace ContentRecognition::Jpeg
