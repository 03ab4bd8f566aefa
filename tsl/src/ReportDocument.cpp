/*
 * Turns the ticked operations of the queue into one HTML text and writes the pictures it names.
 * The translated document is cut at its marker; for a ticked operation the variables are collected
 * plain, escaped once, put through the entry template and inserted there. Pictures go through
 * exportImage(), which remembers file names by OEM path in FPictures and keeps the first write
 * failure in FPictureResult. A failed picture does not stop the build, so a caller learns of it
 * only by asking takePictureResult() afterwards.
 */
#include "tsl/src/ReportDocument.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "tsl/src/Crypto/MD5Hasher.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/ReportFiles.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"

using namespace TSL;

namespace {

constexpr std::string_view ReportMarker = "%REPORT%";
const std::string OperationIcons = "UI/Graphics/OperationIcons/";

} // namespace

// The system clock is the default; setClock() replaces it, which makes the document's date
// predictable.
ReportDocument::ReportDocument(TSLController& controller)
    : FController(controller)
    , FClock([] { return Utils::Time::now(); })
{
}

std::string ReportDocument::buildHTML(const std::string& folder, const Ticked& ticked)
{
    Translation::VariableSet documentVariables;
    documentVariables.set("CurrentDateAndTime", dateAndTime(FClock()));
    std::string text
        = Utils::toUTF8(FController.translate("WindowReport.HTMLDocument", escaped(documentVariables)));

    // Without the marker the template is returned as it is: no operation is described and no
    // picture is written.
    size_t insertAt = text.find(ReportMarker);
    if (insertAt == std::string::npos)
        return text;
    text.erase(insertAt, ReportMarker.size());

    OperationManager& manager = FController.getOperationManager();
    for (int32_t position = 0; position < manager.getOperationCount(); ++position) {
        if (!ticked(position))
            continue;
        const Operation* operation = manager.getOperation(position);
        if (!operation)
            continue;
        Translation::VariableSet variables;
        describeEntry(FController, *operation, variables);
        variables.set(
            "OperationImageFile", exportImage(operationImagePath(FController, operation->getKind()), folder));
        // Stays empty when the device is gone or has no icon path; the variable is set in either
        // case.
        std::string devicePicture;
        if (const TSLDevice* device = FController.findDevice(operation->getDeviceIdentifier())) {
            const std::string path = FController.getDeviceIconPath(device);
            if (!path.empty())
                devicePicture = exportImage(path, folder);
        }
        variables.set("DeviceImageFile", devicePicture);
        const std::string entry
            = Utils::toUTF8(FController.translate("WindowReport.HTMLReportEntry", escaped(variables)));
        // Moving insertAt behind the new entry keeps queue order: an entry of 40 bytes inserted at
        // 100 puts the next one at 140. The text is not searched again, so a device label that
        // contains the marker stays plain text.
        text.insert(insertAt, entry);
        insertAt += entry.size();
    }
    return text;
}

std::string ReportDocument::exportImage(const std::string& oemPath, const std::string& folder)
{
    // An empty name is remembered too, so a path the OEM does not hold is looked up once. A value
    // that changes later under the same path keeps its first name.
    auto cached = FPictures.find(oemPath);
    if (cached == FPictures.end()) {
        std::string name;
        const OEM::Group& oem = FController.getOEM();
        if (oem.hasValue(oemPath)) {
            const OEM::Variant& content = oem.value(oemPath).content();
            // A value that is no blob still gets a name, the digest of empty input without an
            // extension, and an empty file is written under it.
            Crypto::MD5Hasher hasher;
            // Another type than a blob counts as no bytes.
            if (content.type() == OEM::vtBlob && content.blobData())
                hasher.update(content.blobData(), content.blobSize());
            name = hasher.hexDigest();
            if (content.type() == OEM::vtBlob && content.blobData())
                name += pictureExtension(
                    std::string_view(reinterpret_cast<const char*>(content.blobData()), content.blobSize()));
        }
        cached = FPictures.emplace(oemPath, name).first;
    }
    const std::string& name = cached->second;
    if (name.empty())
        return name;

    // The cache spares only the hashing. The file is looked for on every call, because the folder
    // can differ from one call to the next.
    const std::string path = joinPath(folder, name);
    // Named by its content: a file of that name is a good copy, whatever its age.
    if (Files::isFile(path))
        return name;
    // An empty folder means the bare name, relative to the working directory, so there is nothing
    // to create.
    if (!folder.empty() && !Files::createDirectories(folder)) {
        LOG_ERROR(this) << "Cannot create the picture folder " << folder;
        if (FPictureResult == ErrorCodes::resOK)
            FPictureResult = ErrorCodes::resDirectoryNotFound;
        // The name is returned even when writing fails, so the entry still refers to the picture
        // and the failure is seen only in FPictureResult.
        return name;
    }
    // Fetched again because the cache holds the name but not the bytes. A name that is not empty
    // means the OEM had a value at this path.
    const OEM::Variant& content = FController.getOEM().value(oemPath).content();
    const std::string_view bytes = content.type() == OEM::vtBlob && content.blobData()
        ? std::string_view(reinterpret_cast<const char*>(content.blobData()), content.blobSize())
        : std::string_view();
    const ErrorCodes::EResult result = createReportFile(path, bytes);
    // Another writer may have made it meanwhile: the same name is the same bytes.
    if (result != ErrorCodes::resOK && result != ErrorCodes::resAlreadyExists
        && FPictureResult == ErrorCodes::resOK)
        FPictureResult = result;
    return name;
}

ErrorCodes::EResult ReportDocument::takePictureResult()
{
    // buildHTML() does not clear the result itself, so a failure nobody took from an earlier build
    // would be returned here as if it were the latest one's.
    const ErrorCodes::EResult result = FPictureResult;
    FPictureResult = ErrorCodes::resOK;
    return result;
}

void ReportDocument::describeEntry(
    TSLController& controller, const Operation& operation, Translation::VariableSet& variables)
{
    operation.describe(variables);
    // A device gone since the operation was queued is named as it was then.
    (void)operation.exportDeviceVariables(controller.findDevice(operation.getDeviceIdentifier()), variables);
    operation.getStatus().exportVariables(variables);
}

// A browser or file manager shown a picture without its type's extension may not open it.
std::string ReportDocument::pictureExtension(std::string_view bytes)
{
    // substr() stops at the end of the data, so a picture shorter than the signature compares
    // unequal and nothing is read past it. The signatures are passed as plain literals, which end
    // at their first zero byte; one that contains a zero would need an explicit length.
    const auto startsWith
        = [bytes](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    if (startsWith("\x89PNG\r\n\x1a\n"))
        return ".png";
    if (startsWith("\xff\xd8\xff"))
        return ".jpg";
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return ".gif";
    if (startsWith("BM"))
        return ".bmp";
    return {};
}

std::string ReportDocument::operationImagePath(TSLController& controller, int32_t kind)
{
    const EOperationKind operationKind = EOperationKind(kind);
    const std::string own = OperationIcons + operationKindName(operationKind);
    if (controller.getOEM().hasValue(own))
        return own;
    // Whether the OEM holds this fallback is not checked here; exportImage() gives an empty name
    // when it does not.
    return OperationIcons + operationCategoryName(operationKind)
        + (isWriteOperation(operationKind) ? "Write" : "Read");
}

std::string ReportDocument::escapeHTML(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    // Going byte by byte is sound for UTF-8: the replaced characters are ASCII, and the bytes of
    // longer sequences are 0x80 or above.
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        // The cast to uint8_t matters where char is signed: a UTF-8 byte such as 0xC3 would be
        // negative there and be taken for a control byte.
        default:
            // Control bytes from device texts are no characters of an HTML document: shown as
            // their Unicode control pictures (BEL as U+2407), DEL as U+2421.
            if ((uint8_t(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                // The code point is written as three UTF-8 bytes, the length for 0x800 to 0xFFFF.
                // BEL, 0x07, becomes 0x2407 and is written as E2 90 87; DEL becomes E2 90 A1.
                const uint32_t picture = c == 0x7F ? 0x2421 : 0x2400 + uint8_t(c);
                result += char(0xE0 | (picture >> 12));
                result += char(0x80 | ((picture >> 6) & 0x3F));
                result += char(0x80 | (picture & 0x3F));
            } else
                result += c;
        }
    }
    return result;
}

Translation::VariableSet ReportDocument::escaped(const Translation::VariableSet& variables)
{
    // Values must pass through here once only: a second pass would turn "&amp;" into "&amp;amp;".
    // The names stay unescaped, and the caller's set is left as it was.
    Translation::VariableSet result;
    for (const auto& [name, value] : variables.variables())
        result.set(name, escapeHTML(value));
    return result;
}

std::string ReportDocument::dateAndTime(uint64_t unixTimeUS)
{
    return Utils::Time(unixTimeUS).toUTCString(false);
}

std::string ReportDocument::joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // A folder that already ends in a slash gets no second one: "/" and "a.png" give "/a.png".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
