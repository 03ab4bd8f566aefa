#include "gui/src/MessageWindow.h"

#include "gui/src/WindowTexts.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/WindowFit.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(MessageWindow, wxDialog);

namespace {
const long WindowStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL;
} // namespace

MessageWindow::MessageWindow(wxWindow* parent, wxWindowID id, const wxString& caption,
    const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool MessageWindow::Create(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint& position, const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, layoutId(), caption, position, size, WindowStyle, wxT("dialog"));
    createControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Bind(wxEVT_CHAR_HOOK, &MessageWindow::onCharHook, this);
    return true;
}

int MessageWindow::escapeAnswer(long style)
{
    if (style & wxCANCEL)
        return wxCANCEL;
    if (style & wxNO)
        return wxNO;
    // OK beside Yes would be a choice: Escape does not make it.
    if ((style & wxOK) && !(style & wxYES))
        return wxOK;
    return 0;
}

void MessageWindow::onCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && FEscapeAnswer != 0) {
        if (IsModal())
            EndModal(FEscapeAnswer);
        return;
    }
    event.Skip();
}

void MessageWindow::createControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* textRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(textRow, 0, wxEXPAND | wxALL, 5);
    FText = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize,
        wxALIGN_CENTRE, wxT("staticText"));
    textRow->Add(FText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    column->Add(FButtonSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void MessageWindow::applyStyle(wxWindow& window, const std::string& name) { GUI::applyStyle(window, name); }

void MessageWindow::applyMainStyle()
{
    applyStyle(*this, "Main");
    applyStyle(*FText, "Main");
}

int MessageWindow::run(const wxString& text, const wxString& caption, long style)
{
    applyMainStyle();
    wxWindow* buttonParent = FButtonParent ? FButtonParent : this;

    const struct {
        long FFlag;
        const char* FLabel;
    } buttons[] = {
        { wxYES, "MessageBox.Yes" },
        { wxNO, "MessageBox.No" },
        { wxOK, "MessageBox.Ok" },
        { wxCANCEL, "MessageBox.Cancel" },
    };
    wxWindow* focused = nullptr;
    wxWindowID nextId = FirstButtonId;
    for (const auto& entry : buttons) {
        if (!(style & entry.FFlag))
            continue;
        auto* button = new wxButton(buttonParent, nextId, GUI::translated(entry.FLabel), wxDefaultPosition,
            wxDefaultSize, 0, wxDefaultValidator, wxT("button"));
        FButtonSizer->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        if (entry.FFlag == wxNO && (style & wxNO_DEFAULT)) {
            button->SetFocus();
            focused = button;
        }
        button->Bind(wxEVT_BUTTON, &MessageWindow::onButton, this);
        applyStyle(*button, "TextButton");
        // Never squeezed below its label, whatever the style or the window's size does.
        button->InvalidateBestSize();
        button->SetMinSize(button->GetBestSize());
        FButtonResults[nextId] = int(entry.FFlag);
        ++nextId;
    }
    FEscapeAnswer = escapeAnswer(style);
    // Without a window manager nobody else gives the new window the keyboard: the keys would
    // go on to the window under it.
    WXUtils::takeKeyboardWhenShown(*this, focused);
    SetTitle(caption);
    showTitle(caption);
    // The text is shown as it is: an "&" in it marks no mnemonic.
    FText->SetLabelText(text);
    // Long device texts must not make the window wider than the screen: wrapped to at most 80%
    // of the display's width.
    const int display = wxDisplay::GetFromWindow(this);
    const int displayWidth
        = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea().GetWidth();
    int width = displayWidth * 8 / 10 - 40;
    // Over a dialog it stays within the dialog's width.
    if (const wxWindow* parent = GetParent(); parent && dynamic_cast<const wxDialog*>(parent))
        width = std::min(width, parent->GetSize().GetWidth() - 80);
    FText->SetLabelText(wrapped(text, std::max(100, width),
        [this](const wxString& line) { return FText->GetTextExtent(line).GetWidth(); }));
    WXUtils::fitToContent(*this);
    return ShowModal();
}

void MessageWindow::showTitle(const wxString& caption)
{
    // Without a window manager the window has no title bar: the title heads the text instead.
    if (caption.empty() || WXUtils::Linux::windowManagerRunning())
        return;
    wxSizer* sizer = FText->GetContainingSizer();
    wxSizerItem* item = sizer ? sizer->GetItem(FText) : nullptr;
    if (!item)
        return;
    if (!FTitle) {
        FTitle = new wxStaticText(FText->GetParent(), TitleId, wxEmptyString, wxDefaultPosition,
            wxDefaultSize, wxALIGN_CENTRE, wxT("staticText"));
        FTitle->SetForegroundColour(FText->GetForegroundColour());
        FTitle->SetBackgroundColour(FText->GetBackgroundColour());
        FTitle->SetFont(FText->GetFont().Bold());
        // The title and the text in one column where the text stood, whatever the layout.
        auto* column = new wxBoxSizer(wxVERTICAL);
        const int proportion = item->GetProportion(), flag = item->GetFlag(), border = item->GetBorder();
        size_t index = 0;
        while (sizer->GetItem(index) != item)
            ++index;
        sizer->Detach(FText);
        column->Add(FTitle, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 10);
        column->Add(FText, 0, wxALIGN_CENTER_HORIZONTAL);
        sizer->Insert(index, column, proportion, flag, border);
    }
    FTitle->SetLabelText(caption);
}

wxString MessageWindow::wrapped(
    const wxString& text, int width, const std::function<int(const wxString&)>& widthOf)
{
    wxString result;
    wxString line;
    bool started = false; // whether line holds a word, maybe an empty one
    // Puts a word on the line, or on a new one when it does not fit beside what is there.
    const auto place = [&](wxString word) {
        if (started) {
            const wxString longer = line + ' ' + word;
            if (widthOf(longer) <= width) {
                line = longer;
                return;
            }
            result += line + '\n';
        }
        while (word.length() > 1 && widthOf(word) > width) {
            // The longest start of the word that fits, one character at least.
            size_t low = 1, high = word.length() - 1;
            while (low < high) {
                const size_t middle = (low + high + 1) / 2;
                if (widthOf(word.Left(middle)) <= width)
                    low = middle;
                else
                    high = middle - 1;
            }
            result += word.Left(low) + '\n';
            word = word.Mid(low);
        }
        line = word;
        started = true;
    };
    wxString word;
    for (const wxUniChar c : text) {
        if (c == ' ') {
            place(word);
            word.clear();
        } else if (c == '\n') {
            place(word);
            word.clear();
            result += line + '\n';
            line.clear();
            started = false;
        } else
            word += c;
    }
    place(word);
    return result + line;
}

void MessageWindow::onButton(wxCommandEvent& event)
{
    event.StopPropagation();
    const auto found = FButtonResults.find(event.GetId());
    // Only the first of two clicks queued before the loop turned answers the caller.
    if (found != FButtonResults.end() && IsModal())
        EndModal(found->second);
}
