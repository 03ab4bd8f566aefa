// MessageWindow: the programs' own modal message box. One text, a caption, and any of the
// buttons Yes, No, OK and Cancel (always in this order, labelled "MessageBox.*" from the
// translations, styled "TextButton"); it answers the flag of the button pressed (wxYES 2,
// wxNO 8, wxOK 4, wxCANCEL 16), or wxID_CANCEL (5101) when the window manager closed it.
// wxNO_DEFAULT (128) with wxNO gives the No button the focus. Escape answers what changes
// nothing: Cancel, else No, else OK where OK is the only button. Without a window manager the
// caption, which no title bar shows, heads the text.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <map>
#include <string>

class wxBoxSizer;
class wxCommandEvent;
class wxStaticText;

class MessageWindow : public wxDialog {
public:
    static constexpr wxWindowID WindowId = 10034;
    static constexpr wxWindowID FirstButtonId = 30000;
    /// The title inside the window, shown only where no window manager gives it a title bar.
    static constexpr wxWindowID TitleId = 10035;

    MessageWindow() = default;
    /// The id and style are not used: the window always has id 10034 and a caption with a
    /// close box.
    MessageWindow(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    /// The layout; a program with a layout of its own replaces it (and creates the window
    /// through the default constructor and Create, so that its layout is the one built).
    virtual void createControls();
    /// Fills, fits, centres and shows the window modally; the code its modal loop ended with.
    int run(const wxString& text, const wxString& caption, long style);

    /// The text broken into lines no wider than width (as widthOf measures a line): at spaces
    /// where it can be, inside a word that is wider than a line alone (a serial, a path).
    /// Line ends of the text stay; nothing is dropped.
    static wxString wrapped(const wxString& text, int width, const std::function<int(const wxString&)>& widthOf);

    const std::map<int, int>& buttonResults() const { return FButtonResults; }
    /// The answer Escape gives among the buttons of the style; 0 where it gives none (Yes
    /// alone, or Yes and OK without No or Cancel).
    static int escapeAnswer(long style);
    wxStaticText* text() const { return FText; }

protected:
    /// The OEM style "UI/Styles/" + name on the window; a missing style throws OEM::OEMError.
    virtual void applyStyle(wxWindow& window, const std::string& name);
    /// The window's id in its program's layout.
    virtual wxWindowID layoutId() const { return WindowId; }
    /// The "Main" style on the windows of the layout, before the buttons are added.
    virtual void applyMainStyle();

    wxStaticText* FText = nullptr;
    wxBoxSizer* FButtonSizer = nullptr;
    wxWindow* FButtonParent = nullptr; // the window itself when null

private:
    void onButton(wxCommandEvent& event);
    void onCharHook(wxKeyEvent& event);
    void showTitle(const wxString& caption);

    wxStaticText* FTitle = nullptr;

    std::map<int, int> FButtonResults;
    int FEscapeAnswer = 0;

    wxDECLARE_DYNAMIC_CLASS(MessageWindow);
};
