// JPEG marker names.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"

#include <cstdio>

// Picks the name by the code's high digit: tables serve the C, D and F rows, the E row gets its
// low digit appended in decimal, and whatever is left falls through to the hexadecimal form.
std::string ContentRecognition::Jpeg::markerName(uint8_t code)
{
    static const char* const sofNames[16] = { "SOF0", "SOF1", "SOF2", "SOF3", "DHT", "SOF5", "SOF6", "SOF7",
        nullptr, "SOF9", "SOF10", "SOF11", "DAC", "SOF13", "SOF14", "SOF15" };
    static const char* const dNames[16] = { "RST0", "RST1", "RST2", "RST3", "RST4", "RST5", "RST6", "RST7", "SOI",
        "EOI", "SOS", "DQT", "DNL", "DRI", "DHP", "EXP" };
    static const char* const fNames[15] = { "JPG0", "JPG1", "JPG2", "JPG3", "JPG4", "JPG5", "JPG6", "SOF48", "LSE",
        "JPG9", "JPG10", "JPG11", "JPG12", "JPG13", "COM" };
    if (code == 0x01)
        return "TEM";
    // The null entry sends 0xC8 on to the fallback.
    if (code >= 0xC0 && code <= 0xCF && sofNames[code - 0xC0])
        return sofNames[code - 0xC0];
    if (code >= 0xD0 && code <= 0xDF)
        return dNames[code - 0xD0];
    if (code >= 0xE0 && code <= 0xEF)
        return "APP" + std::to_string(code - 0xE0);
    if (code >= 0xF0 && code <= 0xFE)
        return fNames[code - 0xF0];
    // The longest text, such as UNDEFINED(C8), takes 13 characters and a terminator, so 16
    // suffice.
    char text[16];
    std::snprintf(text, sizeof text, "UNDEFINED(%02X)", code);
    return text;
}
