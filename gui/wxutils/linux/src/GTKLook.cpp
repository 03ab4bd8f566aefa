#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/window.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace WXUtils::Linux {

namespace {
    // GDK is in the process with the toolkit; its two calls are looked up there, so that no
    // GTK development files are needed to build.
    using SettingsGetDefault = void* (*)();
    using ScreenGetDefault = void* (*)();
    using ScreenGetResolution = double (*)(void*);
    using WidgetGetAccessible = void* (*)(void*);
    using ObjectSetName = void (*)(void*, const char*);
    using ObjectGetName = const char* (*)(void*);
    using WidgetGetWindow = void* (*)(void*);
    using ServerTime = uint32_t (*)(void*);
    using PresentWithTime = void (*)(void*, uint32_t);
    using TypeGetter = unsigned long (*)();
    using InstanceIsA = int (*)(void*, unsigned long);

    // Whether the GDK window is one of the X server's (not Wayland's).
    bool onX11(void* drawable)
    {
        auto x11Type = reinterpret_cast<TypeGetter>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_type"));
        auto isA = reinterpret_cast<InstanceIsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
        return x11Type && isA && isA(drawable, x11Type());
    }

    // The accessible object of the window's own GTK widget; none without one.
    void* accessibleOf(const wxWindow& window)
    {
        auto get = reinterpret_cast<WidgetGetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
        void* widget = window.GetHandle();
        return get && widget ? get(widget) : nullptr;
    }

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

bool windowManagerRunning()
{
    using ManagerName = const char* (*)(void*);
    auto getDefault = reinterpret_cast<ScreenGetDefault>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    auto screenType = reinterpret_cast<TypeGetter>(dlsym(RTLD_DEFAULT, "gdk_x11_screen_get_type"));
    auto isA = reinterpret_cast<InstanceIsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    auto name = reinterpret_cast<ManagerName>(dlsym(RTLD_DEFAULT, "gdk_x11_screen_get_window_manager_name"));
    void* screen = getDefault ? getDefault() : nullptr;
    // Off X11 a compositor always manages the windows.
    if (!screen || !screenType || !isA || !name || !isA(screen, screenType()))
        return true;
    // GDK names "unknown" where no manager announces itself on the root window.
    const char* manager = name(screen);
    return manager && std::string_view(manager) != "unknown";
}

void markCheckBoxFocus(wxWindow& checkBox)
{
    void (wxWindow::*apply)(const char*) = &CssAccess::GTKApplyCssStyle;
    // Inside the box: GTK draws no shadow out of it.
    (checkBox.*apply)("checkbutton:focus check { box-shadow: inset 0 0 0 2px #000000; }");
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

void keepFocusOnClick(wxWindow& button)
{
    using SetFocusOnClick = void (*)(void*, int);
    auto set = reinterpret_cast<SetFocusOnClick>(dlsym(RTLD_DEFAULT, "gtk_widget_set_focus_on_click"));
    if (void* widget = button.GetHandle(); widget && set)
        set(widget, 0);
}

void setAccessibleName(wxWindow& window, const wxString& name)
{
    auto set = reinterpret_cast<ObjectSetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    if (void* accessible = accessibleOf(window); accessible && set)
        set(accessible, name.utf8_str());
}

wxString accessibleName(const wxWindow& window)
{
    auto get = reinterpret_cast<ObjectGetName>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
    void* accessible = accessibleOf(window);
    const char* name = accessible && get ? get(accessible) : nullptr;
    return name ? wxString::FromUTF8(name) : wxString();
}

bool presentWindow(wxWindow& window)
{
    auto getWindow = reinterpret_cast<WidgetGetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto serverTime = reinterpret_cast<ServerTime>(dlsym(RTLD_DEFAULT, "gdk_x11_get_server_time"));
    auto present = reinterpret_cast<PresentWithTime>(dlsym(RTLD_DEFAULT, "gtk_window_present_with_time"));
    void* widget = window.GetHandle();
    void* drawable = widget && getWindow ? getWindow(widget) : nullptr;
    if (!drawable || !present)
        return false;
    // GDK's own time of the present event is the last input the program saw, which may be
    // long past; the server's time now stands for the request that came just now. Off X11
    // GTK picks the time itself.
    present(widget, serverTime && onX11(drawable) ? serverTime(drawable) : 0);
    return true;
}

int closeToolkitMessages()
{
    struct List {
        void* data;
        List* next;
        List* previous;
    };
    using ListToplevels = List* (*)();
    using ListFree = void (*)(List*);
    using WidgetQuery = int (*)(void*);
    using DialogResponse = void (*)(void*, int);
    auto toplevels = reinterpret_cast<ListToplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
    auto listFree = reinterpret_cast<ListFree>(dlsym(RTLD_DEFAULT, "g_list_free"));
    auto isA = reinterpret_cast<InstanceIsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    auto dialogType = reinterpret_cast<TypeGetter>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    auto chooserType = reinterpret_cast<TypeGetter>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_dialog_get_type"));
    auto visible = reinterpret_cast<WidgetQuery>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
    auto modal = reinterpret_cast<WidgetQuery>(dlsym(RTLD_DEFAULT, "gtk_window_get_modal"));
    auto respond = reinterpret_cast<DialogResponse>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (!toplevels || !listFree || !isA || !dialogType || !chooserType || !visible || !modal || !respond)
        return 0;
    // GTK_RESPONSE_DELETE_EVENT: what closing the box by its frame answers.
    constexpr int Closed = -4;
    std::vector<void*> doomed;
    List* windows = toplevels();
    for (List* at = windows; at; at = at->next)
        if (at->data && isA(at->data, dialogType()) && !isA(at->data, chooserType()) && visible(at->data)
            && modal(at->data))
            doomed.push_back(at->data);
    listFree(windows);
    // Each answer ends its loop once the program's loop runs again.
    for (void* dialog : doomed)
        respond(dialog, Closed);
    return int(doomed.size());
}

namespace {
    struct FrameExtents {
        int x, y, width, height; // GdkRectangle
    };
    using GetInts = void (*)(void*, int*, int*);

    // The window's frame as the server has it (with a window manager's decoration) and its
    // size as GTK sizes it (without); false when it has no GDK window yet.
    bool frameAndSize(const wxWindow& window, wxRect& frame, wxSize& size)
    {
        using GetFrame = void (*)(void*, FrameExtents*);
        auto getWindow = reinterpret_cast<WidgetGetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
        auto getFrame = reinterpret_cast<GetFrame>(dlsym(RTLD_DEFAULT, "gdk_window_get_frame_extents"));
        auto getSize = reinterpret_cast<GetInts>(dlsym(RTLD_DEFAULT, "gtk_window_get_size"));
        void* widget = window.GetHandle();
        void* drawable = widget && getWindow ? getWindow(widget) : nullptr;
        if (!drawable || !getFrame || !getSize)
            return false;
        FrameExtents extents {};
        getFrame(drawable, &extents);
        frame = wxRect(extents.x, extents.y, extents.width, extents.height);
        getSize(widget, &size.x, &size.y);
        return true;
    }
} // namespace

bool nativeRect(const wxWindow& window, wxRect& rect)
{
    wxSize size;
    return frameAndSize(window, rect, size);
}

void setNativeRect(wxWindow& window, const wxRect& rect)
{
    using SetInts = void (*)(void*, int, int);
    auto move = reinterpret_cast<SetInts>(dlsym(RTLD_DEFAULT, "gtk_window_move"));
    auto resize = reinterpret_cast<SetInts>(dlsym(RTLD_DEFAULT, "gtk_window_resize"));
    wxRect frame;
    wxSize size;
    if (!move || !resize || !frameAndSize(window, frame, size))
        return;
    // GTK sizes the window within the window manager's decoration, and places the decoration.
    const wxSize decoration = frame.GetSize() - size;
    resize(
        window.GetHandle(), std::max(1, rect.width - decoration.x), std::max(1, rect.height - decoration.y));
    move(window.GetHandle(), rect.x, rect.y);
}

void onNativeConfigure(wxWindow& window, const std::function<void()>& changed)
{
    using Handler = int (*)(void*, void*, void*);
    using Release = void (*)(void*, void*);
    using ConnectData = unsigned long (*)(void*, const char*, Handler, void*, Release, int);
    auto connect = reinterpret_cast<ConnectData>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    void* widget = window.GetHandle();
    if (!widget || !connect)
        return;
    // Owned by the connection: released with the widget.
    auto* call = new std::function<void()>(changed);
    const Handler handler = [](void*, void*, void* data) {
        (*static_cast<std::function<void()>*>(data))();
        return 0; // GTK's own handling goes on
    };
    const Release release = [](void* data, void*) { delete static_cast<std::function<void()>*>(data); };
    connect(widget, "configure-event", handler, call, release, 0);
}

} // namespace WXUtils::Linux
