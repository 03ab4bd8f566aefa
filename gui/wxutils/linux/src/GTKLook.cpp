#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/window.h>

#include <dlfcn.h>

#include <cmath>

namespace WXUtils::Linux {

namespace {
    // GDK is in the process with the toolkit; its two calls are looked up there, so that no
    // GTK development files are needed to build.
    using SettingsGetDefault = void* (*)();
    using ScreenGetDefault = void* (*)();
    using ScreenGetResolution = double (*)(void*);

    // The toolkit styles a window of its own with CSS through a member it keeps for its
    // subclasses; this reaches it for any window.
    struct CssAccess : wxWindow {
        using wxWindow::GTKApplyCssStyle;
    };
} // namespace

wxSize fontResolution()
{
    // GTK gives the screen its resolution when it loads its settings (Xft.dpi, or the settings
    // daemon's), which it does on first use.
    if (auto getSettings = reinterpret_cast<SettingsGetDefault>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default")))
        getSettings();
    auto getDefault = reinterpret_cast<ScreenGetDefault>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    auto getResolution = reinterpret_cast<ScreenGetResolution>(dlsym(RTLD_DEFAULT, "gdk_screen_get_resolution"));
    void* screen = getDefault ? getDefault() : nullptr;
    const double dpi = screen && getResolution ? getResolution(screen) : -1.0;
    // GDK answers -1 when no resolution is set; GTK then lays fonts out at 96.
    if (!(dpi > 0.0))
        return wxSize(96, 96);
    const int rounded = int(std::lround(dpi));
    return wxSize(rounded, rounded);
}

void flattenButton(wxWindow& button)
{
    void (wxWindow::*apply)(const char*) = &CssAccess::GTKApplyCssStyle;
    (button.*apply)("button, button:hover, button:active, button:focus, button:checked, button:disabled,"
                    " button:backdrop {"
                    " background-image: none; background-color: transparent; border-color: transparent;"
                    " border-width: 0; border-radius: 0; box-shadow: none; outline-style: none;"
                    " outline-width: 0; padding: 0; min-width: 0; min-height: 0; -gtk-icon-effect: none;"
                    " -gtk-icon-shadow: none; }");
}

} // namespace WXUtils::Linux
