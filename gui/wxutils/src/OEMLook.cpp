#include "gui/wxutils/src/OEMLook.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"

#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace WXUtils {

int fontSizeForResolution(int size, int dpiX, int dpiY)
{
    if (dpiX == 96 && dpiY == 96)
        return size;
    if (dpiY <= 0)
        return size;
    return static_cast<int>(static_cast<float>(size) / (static_cast<float>(dpiY) / 96.0f));
}

wxFont fontFromOEM(const OEM::Group& group)
{
    const std::string& name = group.value("Name").content().asString();
    int size = group.value("Size").content().asInt();
    if (group.hasValue("SizeWin"))
        size = group.value("SizeWin").content().asInt();
    const bool bold = group.value("Bold").content().asBool();
    const bool italic = group.value("Italics").content().asBool();
    const bool underline = group.value("Underline").content().asBool();

    const wxSize dpi = wxScreenDC().GetPPI();
    size = fontSizeForResolution(size, dpi.GetWidth(), dpi.GetHeight());
    return wxFont(size, wxFONTFAMILY_DEFAULT, italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
        bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, underline, wxString::FromUTF8(name));
}

wxBitmap bitmapFromOEM(const OEM::Value& value)
{
    const OEM::Variant& content = value.content();
    if (content.type() != OEM::vtBlob || content.blobSize() == 0)
        return wxNullBitmap;
    wxMemoryInputStream stream(content.blobData(), content.blobSize());
    wxImage image;
    {
        // Undecodable data is an ordinary outcome here, not something to tell the user about.
        wxLogNull quiet;
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk())
            return wxNullBitmap;
    }
    return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

wxColour colourFromOEM(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    return wxColour(static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>((bits >> 8) & 0xFF),
        static_cast<unsigned char>((bits >> 16) & 0xFF), wxALPHA_OPAQUE);
}

wxColour colourFromOEM(const OEM::Value& value) { return colourFromOEM(value.content().asInt()); }

} // namespace WXUtils
