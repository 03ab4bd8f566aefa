/*
 * Lets the user pick file categories and a camera brand, and keeps both, with the defragmentation
 * switch, in the controller rather than in the page. The constructor makes and lays out bare
 * widgets; CreateControls gives them the OEM's look and hides what is not offered, updateTexts
 * fills the captions and the brand rows, and refreshPage copies the controller's state into the
 * widgets. The event handlers carry choices the other way. Buttons, labels, toggles and the
 * Categories table share one numbering, 0 to 3, which is also the controller's category number.
 * refreshPage can only select a brand whose row updateTexts has already added.
 */
#include "gui/src/PageTypeBrand.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "gui/src/GridCellRendererBrand.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/GridRowKeys.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/src/KNApp/BrandDefinition.h"
#include "recovery/src/KNApp/EDataTypeCategory.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(PageTypeBrand, BasePage);

// clang-format off
wxBEGIN_EVENT_TABLE(PageTypeBrand, BasePage)
    EVT_BUTTON(PageTypeBrand::ButtonImageId, PageTypeBrand::onButtonImage)
    EVT_BUTTON(PageTypeBrand::ButtonVideoId, PageTypeBrand::onButtonVideo)
    EVT_BUTTON(PageTypeBrand::ButtonMusicId, PageTypeBrand::onButtonMusic)
    EVT_BUTTON(PageTypeBrand::ButtonOtherId, PageTypeBrand::onButtonOther)
    EVT_CHECKBOX(PageTypeBrand::CheckFragmentedId, PageTypeBrand::onFragmentedChecked)
    EVT_GRID_SELECT_CELL(PageTypeBrand::onBrandSelected)
    EVT_GRID_CELL_LEFT_CLICK(PageTypeBrand::onBrandSelected)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // caption is a text id for the controller, pictures an OEM group handed to the toggle, and
    // shown the path of an OEM setting that must be a true bool for the category to be visible.
    struct Category {
        const char* caption;
        const char* pictures;
        const char* shown;
    };
    // By category number: image, video, audio, other.
    const Category Categories[4] = {
        { "PageTypeBrand.LabelImage", "UI/Graphics/PageTypeBrand/ButtonImage", "Settings/ShowCategoryImage" },
        { "PageTypeBrand.LabelVideo", "UI/Graphics/PageTypeBrand/ButtonVideo", "Settings/ShowCategoryVideo" },
        { "PageTypeBrand.LabelMusic", "UI/Graphics/PageTypeBrand/ButtonMusic", "Settings/ShowCategoryAudio" },
        { "PageTypeBrand.LabelOther", "UI/Graphics/PageTypeBrand/ButtonOther", "Settings/ShowCategoryOther" },
    };

    // The type is tested before asBool is called, so a setting of another type, such as the string
    // "true", counts as false.
    bool isTrue(const OEM::Value& value)
    {
        return value.content().type() == OEM::vtBool && value.content().asBool();
    }

} // namespace

PageTypeBrand::PageTypeBrand(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    // Command events of the children reach this page but do not travel on to its parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    BasePage::Create(parent, PageId, wxDefaultPosition, size,
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);

    FLabelSelectFileTypes = new WXUtils::TransparentText(this, wxID_STATIC, _("LabelSelectFileTypes"));
    // The buttons start without a bitmap; their pictures come from the OEM in CreateControls.
    // Creation order is also the Tab order, so image, video, music and other are made in the order
    // they stand on screen.
    const auto button = [this](wxWindowID id) {
        return new wxBitmapButton(this, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
            wxDefaultValidator, "button");
    };
    const auto caption = [this] { return new WXUtils::TransparentText(this, wxID_STATIC, _("Static text")); };
    FButtonImage = button(ButtonImageId);
    FLabelImage = caption();
    FButtonVideo = button(ButtonVideoId);
    FLabelVideo = caption();
    FButtonMusic = button(ButtonMusicId);
    FLabelMusic = caption();
    FButtonOther = button(ButtonOtherId);
    FLabelOther = caption();
    FCheckFragmented = new wxCheckBox(this, CheckFragmentedId, wxEmptyString, wxDefaultPosition,
        wxDefaultSize, 0, wxDefaultValidator, "check");
    FLabelFragmented = caption();
    WXUtils::Linux::markCheckBoxFocus(*FCheckFragmented);
    FLabelSelectBrand = new WXUtils::TransparentText(this, wxID_STATIC, _("LabelSelectBrand"));
    FBrandGrid = new wxGrid(
        this, BrandGridId, wxDefaultPosition, wxSize(200, 150), wxSUNKEN_BORDER | wxVSCROLL, "grid");
    FBrandGrid->SetDefaultColSize(50);
    FBrandGrid->SetDefaultRowSize(25);
    FBrandGrid->SetColLabelSize(25);
    FBrandGrid->SetRowLabelSize(50);
    FBrandGrid->CreateGrid(1, 1, wxGrid::wxGridSelectCells);

    auto* page = new wxBoxSizer(wxVERTICAL);
    SetSizer(page);
    page->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 1);
    page->Add(FLabelSelectFileTypes, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    page->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    for (int category = 0; category < 4; ++category) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        buttons->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        column->Add(categoryButton(category), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        column->Add(categoryLabel(category), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    }
    page->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 1);
    // Kept as a member because CreateControls takes this row out and builds it anew when only
    // videos are offered.
    FFragmentedSizer = new wxBoxSizer(wxHORIZONTAL);
    page->Add(FFragmentedSizer, 0, wxALIGN_RIGHT, 5);
    FFragmentedSizer->Add(FCheckFragmented, 0, wxALIGN_CENTER_VERTICAL, 5);
    FFragmentedSizer->Add(FLabelFragmented, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    FFragmentedSizer->Add(20, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    page->Add(FLabelSelectBrand, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* list = new wxBoxSizer(wxHORIZONTAL);
    page->Add(list, 1, wxEXPAND | wxALL, 5);
    // The spacers and the grid share the width 10:30:10, so in a row 500 pixels wide the grid gets
    // about 300 and stays centred.
    list->Add(5, 5, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    list->Add(FBrandGrid, 30, wxEXPAND, 5);
    list->Add(5, 5, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    page->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 1);
    Centre(wxBOTH);

    // Key events do not propagate from a child to its parent, so an event table entry on the page
    // would not see them; the handler is bound to each button instead.
    for (int category = 0; category < 4; ++category) {
        categoryButton(category)->Bind(wxEVT_KEY_DOWN, &PageTypeBrand::onCategoryKey, this);
        // The caption is the picture button's name for screen readers.
        categoryLabel(category)->nameWindow(*categoryButton(category));
    }
    // As on the device list: the keys move the chosen brand, Return goes on with it.
    FRowKeys = std::make_unique<WXUtils::GridRowKeys>(
        *FBrandGrid,
        [this](int row) {
            KNApp::KNBaseController::setSelectedBrand(FBrandGrid->GetCellValue(row, 0).utf8_string());
        },
        [] { KNController::instance->nextPageByKey(); });
}

// Needed by the dynamic class macro, which creates objects without arguments. Such a page has no
// child windows: the widget pointers stay null.
PageTypeBrand::PageTypeBrand() = default;

// Defined here, not in the header, because the unique_ptr to GridRowKeys needs the complete type
// to delete it. Members go before the base class, so the key handler is gone before the base class
// takes down the child windows.
PageTypeBrand::~PageTypeBrand() = default;

// The category is used as an index without a check: callers must pass 0 to 3.
wxBitmapButton* PageTypeBrand::categoryButton(int category) const
{
    wxBitmapButton* const buttons[4] = { FButtonImage, FButtonVideo, FButtonMusic, FButtonOther };
    return buttons[category];
}

WXUtils::TransparentText* PageTypeBrand::categoryLabel(int category) const
{
    WXUtils::TransparentText* const labels[4] = { FLabelImage, FLabelVideo, FLabelMusic, FLabelOther };
    return labels[category];
}

WXUtils::WXToggleButtonController& PageTypeBrand::categoryToggle(int category)
{
    WXUtils::WXToggleButtonController* const toggles[4]
        = { &FToggleImage, &FToggleVideo, &FToggleMusic, &FToggleOther };
    return *toggles[category];
}

// hasValue comes first, so an OEM without this setting simply gets the full page.
bool PageTypeBrand::videoOnly()
{
    const OEM::Group& oem = KNController::instance->getOEM();
    return oem.hasValue("Settings/VideoOnly") && isTrue(oem.value("Settings/VideoOnly"));
}

void PageTypeBrand::CreateControls()
{
    KNController& controller = *KNController::instance;
    const OEM::Group& oem = controller.getOEM();
    controller.applyControlStyle(this, "Main");
    wxSizer* page = GetSizer();
    // Clear(false) lets go of the check box and its label without deleting them; Remove then
    // deletes the sizer itself, which is why a new one is made before the two are added again.
    if (videoOnly()) {
        // The reassembly switch moves below the brand list, centred.
        FFragmentedSizer->Clear(false);
        page->Remove(FFragmentedSizer);
        FFragmentedSizer = new wxBoxSizer(wxHORIZONTAL);
        page->Add(FFragmentedSizer, 0, wxALIGN_CENTER, 5);
        FFragmentedSizer->Add(FCheckFragmented, 0, wxALIGN_CENTER_VERTICAL, 5);
        FFragmentedSizer->Add(FLabelFragmented, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
        for (int category = 0; category < 4; ++category) {
            categoryButton(category)->Hide();
            categoryLabel(category)->Hide();
        }
        FLabelSelectFileTypes->Hide();
        // With the buttons hidden the user cannot change the categories, so they are fixed here:
        // all off, then video on. This also meets the category half of isNextEnabled.
        for (int category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
            KNApp::KNBaseController::setDataTypeCategoryEnabled(category, false);
        KNApp::KNBaseController::setDataTypeCategoryEnabled(KNApp::dtcVideo, true);
    } else {
        // Hiding a button leaves the controller's bit for that category as it was. IsShown on the
        // button is from here on the page's record of what is offered; refreshPage, mainControl
        // and the arrow keys go by it.
        for (int category : { KNApp::dtcImage, KNApp::dtcAudio, KNApp::dtcVideo, KNApp::dtcOther })
            if (!isTrue(oem.value(Categories[category].shown))) {
                categoryButton(category)->Hide();
                categoryLabel(category)->Hide();
            }
        // Hidden buttons get their toggle attached too, since refreshPage goes through all four
        // without asking which are shown.
        for (int category = 0; category < 4; ++category) {
            categoryToggle(category).attach(categoryButton(category));
            categoryToggle(category).setGraphics(oem.group(Categories[category].pictures));
            GUI::applyButtonLabelStyle(*categoryLabel(category), "Main");
        }
        controller.applyControlStyle(FLabelSelectFileTypes, "GenericTitle");
    }
    controller.applyControlStyle(FLabelSelectBrand, "GenericTitle");
    GUI::applyButtonLabelStyle(*FCheckFragmented, "Main");
    GUI::applyButtonLabelStyle(*FLabelFragmented, "Main");

    // configure must run before FItemHeight is read for the row size. The grid takes over the
    // renderer in SetDefaultRenderer, so it is not deleted here.
    auto* renderer = new GridCellRendererBrand;
    renderer->configure(oem.group("UI/Config/BrandList"), "PageTypeBrand.Brands.");
    // Label sizes of 0 remove the header row and column. Together with row selection and highlight
    // pens of width 0, the grid looks like a plain list without a frame around the current cell.
    FBrandGrid->SetColLabelSize(0);
    FBrandGrid->SetRowLabelSize(0);
    FBrandGrid->EnableEditing(false);
    // The second argument resizes the rows that exist already, not only those added later.
    FBrandGrid->SetDefaultRowSize(renderer->FItemHeight, true);
    FBrandGrid->EnableGridLines(false);
    FBrandGrid->SetSelectionMode(wxGrid::wxGridSelectRows);
    FBrandGrid->SetCellHighlightPenWidth(0);
    FBrandGrid->SetCellHighlightROPenWidth(0);
    FBrandGrid->SetDefaultRenderer(renderer);
    controller.applyControlStyle(FBrandGrid, "BrandList");
    Layout();
}

void PageTypeBrand::updateTexts()
{
    KNController& controller = *KNController::instance;
    for (int category = 0; category < 4; ++category)
        categoryLabel(category)->SetLabel(controller.text(Categories[category].caption));
    FLabelSelectFileTypes->SetLabel(controller.text("PageTypeBrand.LabelSelectFileTypes"));
    FLabelSelectBrand->SetLabel(controller.text("PageTypeBrand.LabelSelectBrand"));
    FLabelFragmented->SetLabel(controller.text("PageTypeBrand.LabelFragmentedEnabled"));
    // Deleting and adding rows can move the grid's cursor and send cell events. While FFilling is
    // set onBrandSelected ignores them; without it a refill could overwrite the user's stored
    // brand.
    FFilling = true;
    if (FBrandGrid->GetNumberRows() > 0)
        FBrandGrid->DeleteRows(0, FBrandGrid->GetNumberRows());
    const auto& brands = controller.brands();
    FBrandGrid->AppendRows(int(brands.size()));
    // Row i holds brand i, which refreshPage relies on. The cell text is also the value read back
    // and stored when a row is chosen, so it must stay the plain brand name.
    for (size_t i = 0; i < brands.size(); ++i)
        FBrandGrid->SetCellValue(int(i), 0, wxString::FromUTF8(brands[i]->brandName()));
    FFilling = false;
    FBrandGrid->SetColSize(0, FBrandGrid->GetClientSize().GetWidth());
}

void PageTypeBrand::refreshPage()
{
    KNController& controller = *KNController::instance;
    // The client width may have changed since the rows were filled, so the single column is fitted
    // again.
    FBrandGrid->SetColSize(0, FBrandGrid->GetClientSize().GetWidth());
    for (int category = 0; category < 4; ++category) {
        // A hidden category's toggle stays off; its bit is kept as the settings have it.
        const bool wanted
            = controller.isDataTypeCategoryEnabled(category) && categoryButton(category)->IsShown();
        WXUtils::WXToggleButtonController& toggle = categoryToggle(category);
        if (toggle.getValue() != wanted)
            toggle.setValue(wanted);
    }
    FCheckFragmented->SetValue(controller.getDefragmentation());
    const std::string selected = controller.getSelectedBrand();
    const auto& brands = controller.brands();
    // The row count is checked as well because the grid can hold fewer rows than there are brands
    // until updateTexts has run. Brands are matched by name; if two share it, the later row ends
    // up selected.
    for (size_t i = 0; i < brands.size() && int(i) < FBrandGrid->GetNumberRows(); ++i)
        if (brands[i]->brandName() == selected) {
            FBrandGrid->SelectRow(int(i));
            FBrandGrid->MakeCellVisible(int(i), 0);
        }
}

// Asks the controller, not the widgets, so the answer follows what the handlers have stored.
bool PageTypeBrand::isNextEnabled()
{
    KNController& controller = *KNController::instance;
    return !controller.getSelectedBrand().empty() && KNApp::KNBaseController::anyDataTypeCategoryEnabled();
}

// IsShown is the button's own flag, so this works while the page itself is hidden. With only
// videos offered no button qualifies and the grid is returned.
wxWindow* PageTypeBrand::mainControl()
{
    for (int category = 0; category < 4; ++category)
        if (categoryButton(category)->IsShown())
            return categoryButton(category);
    return FBrandGrid;
}

void PageTypeBrand::onCategoryKey(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    // Space, the button's own key, flips the category; Return is Next, never a second flip.
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        KNController::instance->nextPageByKey();
        return;
    }
    // The step is -1 for Left, 1 for Right and 0 for any other key. Those others, Space among
    // them, are skipped below so that the button still handles them.
    const int step = key == WXK_LEFT || key == WXK_NUMPAD_LEFT ? -1
        : key == WXK_RIGHT || key == WXK_NUMPAD_RIGHT          ? 1
                                                               : 0;
    int at = 0;
    while (at < 4 && categoryButton(at) != event.GetEventObject())
        ++at;
    if (step == 0 || at == 4) {
        event.Skip();
        return;
    }
    // Hidden categories are stepped over: Right on image (0) with video (1) hidden goes to music
    // (2). At either end the loop runs out, so focus stays and does not wrap round.
    for (int next = at + step; next >= 0 && next < 4; next += step)
        if (categoryButton(next)->IsShown()) {
            categoryButton(next)->SetFocus();
            return;
        }
}

void PageTypeBrand::storeCategory(int category)
{
    KNApp::KNBaseController::setDataTypeCategoryEnabled(category, categoryToggle(category).getValue());
}

// The value is stored before refreshPage reloads the toggles; the other way round, the reload
// would set the toggle back to the old value first.
void PageTypeBrand::onButtonImage(wxCommandEvent&)
{
    storeCategory(KNApp::dtcImage);
    refreshPage();
}

void PageTypeBrand::onButtonVideo(wxCommandEvent&) { storeCategory(KNApp::dtcVideo); }

void PageTypeBrand::onButtonMusic(wxCommandEvent&) { storeCategory(KNApp::dtcAudio); }

void PageTypeBrand::onButtonOther(wxCommandEvent&) { storeCategory(KNApp::dtcOther); }

// Skip comes first so that the grid still does its own selection, whatever is decided below.
// Events during a refill or without a valid row store nothing.
void PageTypeBrand::onBrandSelected(wxGridEvent& event)
{
    event.Skip();
    // The grid reports the cell before it moves its row selection there: the event's row is
    // the one clicked, the selected rows may still be the previous ones. Clicks come here too:
    // on the row of the grid's cursor (the first row at first) no cell event follows.
    const int row = event.GetRow();
    if (FFilling || row < 0 || row >= FBrandGrid->GetNumberRows())
        return;
    KNApp::KNBaseController::setSelectedBrand(FBrandGrid->GetCellValue(row, 0).utf8_string());
}

// Switching off needs no question. Switching on asks until the user has once said yes; the flag is
// not reset, so this page object does not ask again.
void PageTypeBrand::onFragmentedChecked(wxCommandEvent&)
{
    KNController& controller = *KNController::instance;
    if (!FCheckFragmented->IsChecked()) {
        controller.setDefragmentation(false);
        return;
    }
    if (FFragmentedWarningAccepted) {
        controller.setDefragmentation(true);
        return;
    }
    const int answer = controller.showMessage(controller.text("PageTypeBrand.FragmentedWarningMessage"),
        controller.text("PageTypeBrand.FragmentedWarningTitle"), wxYES | wxNO | wxNO_DEFAULT | wxCENTRE,
        wxTheApp->GetTopWindow());
    if (answer == wxYES) {
        controller.setDefragmentation(true);
        FFragmentedWarningAccepted = true;
    } else {
        // The controller was not touched, so only the box has to go back. SetValue sends no check
        // box event, so this handler is not entered again.
        FCheckFragmented->SetValue(false);
    }
}
