// TSL::ReportDocument: the diagnostics report as one HTML text, built from the translations
// "WindowReport.HTMLDocument" (its first "%REPORT%" replaced by the entries) and
// "WindowReport.HTMLReportEntry" (one per ticked operation, in queue order), with every picture
// an entry names written beside it under the upper-case hexadecimal MD5 of its bytes. Every
// variable value is HTML-escaped before it reaches a template: device labels, models and serials
// come from the media and the drives, and must never become markup. The picture cache lives as
// long as the object, so a picture is hashed once. GUI thread only.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Translation {
class VariableSet;
}

namespace TSL {

class Operation;
class TSLController;

class ReportDocument {
public:
    /// Microseconds since 1970 UTC.
    using Clock = std::function<uint64_t()>;
    /// Whether the operation at that queue position goes into the report.
    using Ticked = std::function<bool(int32_t position)>;

    /// The controller gives the queue, the device wrappers, the translations and the OEM.
    explicit ReportDocument(TSLController& controller);

    void setClock(Clock clock) { FClock = std::move(clock); }

    /// The document, UTF-8; the pictures of its entries written into folder when missing.
    std::string buildHTML(const std::string& folder, const Ticked& ticked);
    /// The file name of the OEM picture at oemPath (empty when the OEM has no value there): the
    /// MD5 of its bytes and its type's extension; written into folder when no file of that name
    /// is there.
    std::string exportImage(const std::string& oemPath, const std::string& folder);
    /// The first failure to write a picture since the last call, then resOK again.
    ErrorCodes::EResult takePictureResult();

    /// The variables of an operation's entry without its pictures, plain (not escaped): the
    /// operation's, its device's (as queued when its wrapper is gone) and its status's.
    static void describeEntry(
        TSLController& controller, const Operation& operation, Translation::VariableSet& variables);
    /// The OEM path of an operation kind's picture: the kind's own when the OEM holds it, else
    /// its category's with "Read" or "Write".
    static std::string operationImagePath(TSLController& controller, int32_t kind);
    /// "&", "<", ">", '"' and "'" as character references; control bytes other than tab and
    /// line ends as their Unicode control pictures.
    static std::string escapeHTML(std::string_view text);
    /// The set with every value escaped.
    static Translation::VariableSet escaped(const Translation::VariableSet& variables);
    /// ".png", ".jpg", ".gif" or ".bmp" by the picture's first bytes; empty for another type.
    static std::string pictureExtension(std::string_view bytes);
    /// "YYYY/MM/DD hh:mm:ss" in UTC.
    static std::string dateAndTime(uint64_t unixTimeUS);
    /// folder "/" name; the name alone for an empty folder.
    static std::string joinPath(const std::string& folder, const std::string& name);

private:
    TSLController& FController; // not owned
    Clock FClock;
    std::map<std::string, std::string> FPictures; // OEM path -> file name, empty when missing
    ErrorCodes::EResult FPictureResult = ErrorCodes::resOK;
};

} // namespace TSL
