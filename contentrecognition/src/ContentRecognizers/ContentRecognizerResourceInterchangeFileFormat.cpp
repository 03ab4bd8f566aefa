// ContentRecognition::ContentRecognizerResourceInterchangeFileFormat.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerResourceInterchangeFileFormat.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/TextFormat.h"

#include <cstring>

using namespace ContentRecognition;

namespace {

// Sizes a RIFF or RIFX form from its first twelve bytes. The fourth byte picks the byte order of
// the length field, the four characters at offset 8 are looked up in a table for the file type,
// and at most one result is added.
struct FormType {
    char Tag[5];
    FileInf::EFileType Type;
};

// clang-format off
constexpr FormType FormTypes[] = {
    { "AVI ", FileInf::ftAVI },
    { "WAVE", FileInf::ftWAV },
    { "RMID", FileInf::ftRMI },
    { "CDRA", FileInf::ftCDR },
    { "CDRB", FileInf::ftCDT },
    { "CDR9", FileInf::ftPAT },
    { "CMX1", FileInf::ftCMX },
    { "ACON", FileInf::ftANI },
    { "DLS ", FileInf::ftDLS },
    { "WEBP", FileInf::ftWEBP },
    { "QLCM", FileInf::ftQCP },
};
// clang-format on

} // namespace

ErrorCodes::EResult ContentRecognizerResourceInterchangeFileFormat::doAnalyze()
{
    const uint8_t* header = FView->requireBytes<12>(0);
    uint32_t field = 0;
    // 'F' closes the tag of the little-endian form, 'X' that of the big-endian one; reading the
    // length in the wrong order would give a wrong size.
    if (header[3] == 'F')
        field = Utils::readLittleEndian32(header + 4);
    else if (header[3] == 'X')
        field = Utils::readBigEndian32(header + 4);
    else
        return ErrorCodes::resOK;

    // Stays in place when no tag matches, so an unlisted form is logged but still reported with
    // its size.
    FileInf::EFileType type = FileInf::ftRIFF;
    for (const FormType& form : FormTypes) {
        if (std::memcmp(header + 8, form.Tag, 4) == 0) {
            type = form.Type;
            break;
        }
    }
    if (type == FileInf::ftRIFF)
        LOG_DEBUG(this) << "Unrecognized RIFF content: " << std::string_view(reinterpret_cast<const char*>(header + 8), 4);

    // The form's length counts what follows the 8 bytes of tag and length; a form that would
    // not fit the 32-bit length is no form.
    const uint64_t size = uint64_t(field) + 8;
    // A field of 0xFFFFFFF7 gives 0xFFFFFFFF and passes; 0xFFFFFFF8 gives 2^32 and adds no result.
    if (size > UINT32_MAX)
        return ErrorCodes::resOK;
    addResult(type, size);
    return ErrorCodes::resOK;
}
