#include "gui/src/WindowSplash.h"

#include "application/src/Application/Controller.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/Translation/TranslationManager.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/OEMLook.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <cstdint>

namespace {
const char* const PictureKey = "UI/Graphics/WindowSplash/Splash";
const char* const DisplayTimeKey = "Settings/SplashDisplayTime";

int32_t displaySeconds(const OEM::Group& oem)
{
    const OEM::Variant& seconds = oem.value(DisplayTimeKey).content();
    return seconds.type() == OEM::vtInt32 ? seconds.asInt() : -1;
}
} // namespace

WindowSplash::WindowSplash(
    wxWindow*, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
    : FCloseTimer(this)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(
        nullptr, WindowId, caption, wxDefaultPosition, size, wxBORDER_NONE | wxSTAY_ON_TOP, wxT("dialog"));
    Bind(wxEVT_CLOSE_WINDOW, &WindowSplash::onClose, this);
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

WindowSplash* WindowSplash::showIfConfigured()
{
    Application::Controller* controller = Application::Controller::instance;
    if (!controller || !controller->hasOEM())
        return nullptr;
    const OEM::Group& oem = controller->getOEM();
    if (!oem.hasValue(PictureKey) || !oem.hasValue(DisplayTimeKey) || displaySeconds(oem) <= 0)
        return nullptr;
    // Window lists and the desktop's task list name the start picture by the program's name as
    // its window shows it; not by the main window's title, which scripts look the main window
    // up by, nor by the bare program name that the toolkit's own hidden window carries.
    wxString title = "KN5";
    if (const Translation::TranslationManager* manager = controller->getTranslationManager();
        manager && manager->hasString("WindowMain.LabelAppName"))
        title = GUI::translated("WindowMain.LabelAppName");
    auto* splash = new WindowSplash(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(400, 300));
    splash->CentreOnScreen(wxBOTH);
    splash->Show();
    return splash;
}

void WindowSplash::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    const OEM::Group& oem = Application::Controller::instance->getOEM();
    FSplashPicture = new wxStaticBitmap(this, wxID_STATIC, WXUtils::bitmapFromOEM(oem.value(PictureKey)));
    column->Add(FSplashPicture, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    Fit();
    Bind(wxEVT_TIMER, &WindowSplash::onCloseTimer, this, FCloseTimer.GetId());
    const int32_t seconds = displaySeconds(oem);
    // A time that is not above 0 would make a timer that never fires or fires at once and
    // again; the window then closes on the first pass of the event loop.
    if (seconds > 0)
        FCloseTimer.Start(int(std::min<int64_t>(int64_t(seconds) * 1000, INT32_MAX)), wxTIMER_CONTINUOUS);
    else
        CallAfter([this] { Close(); });
}

void WindowSplash::onCloseTimer(wxTimerEvent&)
{
    FCloseTimer.Stop();
    Close();
}

// The dialog's own handling hides a window shown without a modal loop.
void WindowSplash::onClose(wxCloseEvent& event) { event.Skip(); }
