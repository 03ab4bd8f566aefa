// FileInf::QTKParser: the fixed header of Apple QuickTake 100/150/200 pictures (camera model,
// picture size) and, on request, the file's size.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf {

class QTKParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit QTKParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    const std::string& deviceBrand() const { return FDeviceBrand; }
    const std::string& deviceModel() const { return FDeviceModel; }

protected:
    /// Honours pfFileSize only; leaves FFileType at ftNone (the callers know the type).
    EParseStatus doParse() override;
    void reset() override;

private:
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    std::string FDeviceBrand;
    std::string FDeviceModel;
};

} // namespace FileInf
