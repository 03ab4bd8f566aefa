/*
 * Turns the values of OEM groups into toolkit fonts, bitmaps, animations and colours, and puts
 * them on controls. Pictures share one path: bitmapFromOEM decodes a blob and hands back an
 * invalid bitmap on failure, and the setters test IsOk before they touch the control, so bad data
 * leaves its present picture alone. The group-level functions look up fixed keys and report how
 * much was applied. Nothing is kept between calls, except that DecodeLog replaces the active log
 * target while a picture is being decoded.
 */
#include "gui/wxutils/src/OEMLook.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"

#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/anybutton.h>
#include <wx/animate.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>

#include <string_view>

namespace WXUtils {

// For example, size 10 at 144 dpi is 10 / 1.5 = 6.67, which truncates to 6. The horizontal
// resolution matters only to the first test: 120 by 96 dpi still divides, but by 1.0.
int fontSizeForResolution(int size, int dpiX, int dpiY)
{
    if (dpiX == 96 && dpiY == 96)
        return size;
    // A vertical resolution of zero would divide by zero and a negative one would flip the sign of
    // the size.
    if (dpiY <= 0)
        return size;
    return static_cast<int>(static_cast<float>(size) / (static_cast<float>(dpiY) / 96.0f));
}

wxFont fontFromOEM(const OEM::Group& group)
{
    const std::string& name = group.value("Name").content().asString();
    int size = group.value("Size").content().asInt();
    // "SizeWin" wins over "Size", yet "Size" has been read by then, so it is required even in a
    // group that has both.
    if (group.hasValue("SizeWin"))
        size = group.value("SizeWin").content().asInt();
    const bool bold = group.value("Bold").content().asBool();
    const bool italic = group.value("Italics").content().asBool();
    const bool underline = group.value("Underline").content().asBool();

    // The resolution GTK lays fonts out at, which is what a point size means on screen here.
    const wxSize dpi = Linux::fontResolution();
    // The correction comes after the choice between the two sizes, so it applies to whichever was
    // taken.
    size = fontSizeForResolution(size, dpi.GetWidth(), dpi.GetHeight());
    return wxFont(size, wxFONTFAMILY_DEFAULT, italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL,
        bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL, underline, wxString::FromUTF8(name));
}

namespace {
    // Takes the toolkit's complaints while a picture is decoded: undecodable data is an
    // ordinary outcome here, not something to tell the user about, and a decoder that warns
    // (a GIF cut short) has made up part of the picture.
    class DecodeLog : public wxLog {
    public:
        // Installs itself on construction and remembers the previous target, which the destructor
        // puts back on every way out of the scope, early returns included.
        DecodeLog() : FPrevious(wxLog::SetActiveTarget(this)) { }
        ~DecodeLog() override { wxLog::SetActiveTarget(FPrevious); }
        bool FComplained = false;

    protected:
        // More severe levels have lower numbers, so the test catches warnings, errors and fatal
        // errors. Records are not passed on to FPrevious.
        void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override
        {
            if (level <= wxLOG_Warning)
                FComplained = true;
        }

    private:
        wxLog* FPrevious;
    };

    // A JPEG cut short still decodes, its missing part filled in grey: its last scan must be
    // followed by the end-of-image marker. Entropy-coded data never holds FF DA or FF D9, so
    // the last FF DA starts the last scan, after any embedded thumbnail.
    bool jpegComplete(std::string_view data)
    {
        // Data without the JPEG signature is none of this check's business and counts as complete,
        // leaving the verdict to the decoder.
        if (!data.starts_with("\xFF\xD8\xFF"))
            return true;
        // The search for the end marker starts behind the last scan marker, so the end marker of
        // an embedded thumbnail earlier in the data does not count. With no scan marker the first
        // test fails before scan + 2 is used.
        const size_t scan = data.rfind("\xFF\xDA");
        return scan != std::string_view::npos && data.find("\xFF\xD9", scan + 2) != std::string_view::npos;
    }
} // namespace

wxBitmap bitmapFromOEM(const OEM::Value& value)
{
    const OEM::Variant& content = value.content();
    if (content.type() != OEM::vtBlob || content.blobSize() == 0)
        return wxNullBitmap;
    if (!jpegComplete(std::string_view(reinterpret_cast<const char*>(content.blobData()), content.blobSize())))
        return wxNullBitmap;
    // The stream reads the blob in place, so the value must stay alive until the image is loaded.
    wxMemoryInputStream stream(content.blobData(), content.blobSize());
    wxImage image;
    {
        // The log must exist before LoadFile runs, and FComplained is tested last because only the
        // load can set it. A picture that decodes with a warning is therefore refused like one
        // that fails.
        DecodeLog log;
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk() || log.FComplained)
            return wxNullBitmap;
    }
    return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, 1.0);
}

wxAnimation animationFromOEM(const OEM::Value& value)
{
    wxAnimation animation;
    const OEM::Variant& content = value.content();
    if (content.type() != OEM::vtBlob || content.blobSize() == 0)
        return animation;
    // Only the two animation formats: GTK's loader would take any still picture as well.
    const std::string_view head(reinterpret_cast<const char*>(content.blobData()), content.blobSize());
    const bool gif = head.starts_with("GIF87a") || head.starts_with("GIF89a");
    // A RIFF file has its form type in bytes 8 to 11, after the tag and a four-byte length. The
    // size test comes first because substr throws when the data is shorter than the offset.
    const bool ani = head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "ACON";
    if (!gif && !ani)
        return animation;
    wxMemoryInputStream stream(content.blobData(), content.blobSize());
    // Silences the toolkit until the function returns. Unlike DecodeLog it does not record
    // warnings, so here only the result of Load decides.
    wxLogNull quiet;
    if (!animation.Load(stream, wxANIMATION_TYPE_ANY))
        return wxAnimation();
    return animation;
}

bool setAnimationFromOEM(wxAnimationCtrl& control, const OEM::Value& value)
{
    const wxAnimation animation = animationFromOEM(value);
    if (!animation.IsOk())
        return false;
    control.SetAnimation(animation);
    return true;
}

// The two keys are independent: an "Idle" picture is set even when the animation is missing or
// does not load.
int setAnimationCtrlFromOEM(wxAnimationCtrl& control, const OEM::Group& group)
{
    int applied = 0;
    if (group.hasValue("Animation") && setAnimationFromOEM(control, group.value("Animation")))
        ++applied;
    if (group.hasValue("Idle")) {
        const wxBitmap idle = bitmapFromOEM(group.value("Idle"));
        if (idle.IsOk()) {
            control.SetInactiveBitmap(idle);
            ++applied;
        }
    }
    return applied;
}

bool setButtonBitmapFromOEM(wxAnyButton& button, const OEM::Value& value)
{
    const wxBitmap bitmap = bitmapFromOEM(value);
    if (!bitmap.IsOk())
        return false;
    button.SetBitmapLabel(bitmap);
    return true;
}

// With only "Default" and "Hover" decodable the result is 2: "Selected" and "Focus" show the
// default picture but do not add to the count.
int setButtonBitmapsFromOEM(wxAnyButton& button, const OEM::Group& group)
{
    int applied = 0;
    // Stays invalid when "Default" is missing or undecodable; the states below without a picture
    // of their own are then left as they were.
    wxBitmap fallback;
    if (group.hasValue("Default")) {
        fallback = bitmapFromOEM(group.value("Default"));
        if (fallback.IsOk()) {
            button.SetBitmapLabel(fallback);
            ++applied;
        }
    }
    // "Disabled" does not take the fallback: without its own picture the setter is not called.
    if (group.hasValue("Disabled")) {
        const wxBitmap disabled = bitmapFromOEM(group.value("Disabled"));
        if (disabled.IsOk()) {
            button.SetBitmapDisabled(disabled);
            ++applied;
        }
    }
    // Pairs each key with the button method that takes its picture, so one loop handles the three
    // states that share the fallback rule.
    const struct {
        const char* FKey;
        void (wxAnyButton::*FSetter)(const wxBitmapBundle&);
    } states[] = {
        { "Hover", &wxAnyButton::SetBitmapCurrent },
        { "Selected", &wxAnyButton::SetBitmapPressed },
        { "Focus", &wxAnyButton::SetBitmapFocus },
    };
    for (const auto& state : states) {
        // Declared inside the loop so that each state starts with an invalid bitmap and cannot
        // inherit the picture of the one before.
        wxBitmap own;
        if (group.hasValue(state.FKey))
            own = bitmapFromOEM(group.value(state.FKey));
        if (own.IsOk()) {
            (button.*state.FSetter)(own);
            ++applied;
        } else if (fallback.IsOk()) {
            (button.*state.FSetter)(fallback);
        }
    }
    return applied;
}

bool setStaticBitmapFromOEM(wxStaticBitmap& bitmap, const OEM::Value& value)
{
    const wxBitmap picture = bitmapFromOEM(value);
    if (!picture.IsOk())
        return false;
    bitmap.SetBitmap(picture);
    return true;
}

bool setStaticBitmapImageFromOEM(wxStaticBitmap& bitmap, const OEM::Group& group)
{
    // The key is tested first, so a group without "Image" never reaches the lookup of its value.
    return group.hasValue("Image") && setStaticBitmapFromOEM(bitmap, group.value("Image"));
}

// Pictures are appended to what the list already holds. With an empty list and the names "a" and
// "b", of which only "a" decodes, the indexes become 0 and -1 and the result is false. The loop
// goes on after a failure, so every name gets a fresh index.
bool imageListFromOEM(std::map<std::string, int>& indexes, wxImageList& list, const OEM::Group& group)
{
    bool all = true;
    for (auto& [name, index] : indexes) {
        // Clears an index left from an earlier call. Add can also return -1, which then counts as
        // a missing picture.
        index = -1;
        if (group.hasValue(name)) {
            const wxBitmap picture = bitmapFromOEM(group.value(name));
            if (picture.IsOk())
                index = list.Add(picture);
        }
        if (index < 0)
            all = false;
    }
    return all;
}

wxColour colourFromOEM(int32_t value)
{
    // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
    // ignored.
    const auto bits = static_cast<uint32_t>(value);
    return wxColour(static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>((bits >> 8) & 0xFF),
        static_cast<unsigned char>((bits >> 16) & 0xFF), wxALPHA_OPAQUE);
}

wxColour colourFromOEM(const OEM::Value& value) { return colourFromOEM(value.content().asInt()); }

} // namespace WXUtils
