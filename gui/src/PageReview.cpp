/*
 * Shows the choices made so far in four boxes and lets the user pick another save folder. The
 * constructor builds the controls, CreateControls gives them styles, pictures and widths,
 * updateTexts sets the labels and refreshPage fills in the values. Those values are read from
 * KNController at each refresh, and a new folder goes back to it through setSaveDirectory. Widths
 * depend on order: fitRightArea uses the configured width stored by CreateControls, and
 * showDestination needs a line that has been laid out.
 */
#include "gui/src/PageReview.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/TextFormat.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/GradientPanel.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TransparentPanel.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/EDataTypeCategory.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

// Creation by class name uses the default constructor, which leaves the control pointers null, so
// CreateControls and the later calls need a page built by the other constructor.
wxIMPLEMENT_DYNAMIC_CLASS(PageReview, BasePage);

// clang-format off
wxBEGIN_EVENT_TABLE(PageReview, BasePage)
    EVT_BUTTON(PageReview::DestinationButtonId, PageReview::onDestinationClick)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // Indexed by category number 0 to 3, in step with CategoryPictures and FCategoryIcons: a new
    // order in one needs the same in the others.
    const char* const CategoryNames[4] = { "PageReview.CategoryImage", "PageReview.CategoryVideo",
        "PageReview.CategoryMusic", "PageReview.CategoryOther" };
    const char* const CategoryPictures[4] = { "UI/Graphics/PageReview/Image", "UI/Graphics/PageReview/Video",
        "UI/Graphics/PageReview/Music", "UI/Graphics/PageReview/Other" };

    // An entry that is not an Int32 gives -1, which wxWidgets reads in a wxSize as "not
    // specified", so the area is not squeezed to nothing.
    int oemInt(const OEM::Group& oem, const char* path)
    {
        const OEM::Variant& content = oem.value(path).content();
        return content.type() == OEM::vtInt32 ? content.asInt() : -1;
    }

} // namespace

PageReview::PageReview(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    BasePage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL);
    FLeftArea = new WXUtils::GradientPanel(
        this, LeftAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    FLeftArea->SetBackgroundColour(wxColour(227, 237, 103));
    FMainArea = new WXUtils::GradientPanel(
        this, MainAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    FMainArea->SetBackgroundColour(wxColour(165, 253, 128));
    FRightArea = new WXUtils::GradientPanel(
        this, RightAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    FRightArea->SetBackgroundColour(wxColour(146, 254, 254));

    auto* page = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(page);
    page->Add(FLeftArea, 0, wxEXPAND);
    page->Add(FMainArea, 1, wxEXPAND);
    page->Add(FRightArea, 0, wxEXPAND);

    auto* boxes = new wxBoxSizer(wxVERTICAL);
    FMainArea->SetSizer(boxes);
    boxes->Add(5, 5, 0, wxEXPAND | wxALL, 5);
    // Builds one box: prefix, icons centred between two stretch spacers, value. The new controls
    // are written through the reference and array parameters, so icons needs room for iconCount
    // entries: four for the categories, one for each other box.
    const auto box = [&](wxWindowID id, wxStaticText*& prefix, const char* prefixName, wxStaticText*& value,
                         const char* valueName, int iconCount, wxStaticBitmap** icons) {
        auto* panel = new WXUtils::TransparentPanel(
            FMainArea, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
        panel->Bind(wxEVT_PAINT, &PageReview::paintBox, this);
        boxes->Add(panel, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        panel->SetSizer(row);
        prefix = new wxStaticText(panel, wxID_STATIC, wxGetTranslation(prefixName), wxDefaultPosition,
            wxDefaultSize, wxALIGN_LEFT, "staticText");
        row->Add(prefix, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        auto* iconGroup = new wxBoxSizer(wxHORIZONTAL);
        // A destination row shares its width 10 : 1 : 10 where the others have 10 : 10 : 10. Of
        // 210 pixels to share, the path gets about 100 instead of 70.
        row->Add(iconGroup, id == DestinationBoxId ? 1 : 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        iconGroup->AddStretchSpacer(1);
        for (int i = 0; i < iconCount; ++i) {
            icons[i] = new wxStaticBitmap(
                panel, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
            iconGroup->Add(icons[i], 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        }
        iconGroup->AddStretchSpacer(1);
        // Without autoresize a new label leaves the width to the sizer, and showDestination
        // measures the path against that width.
        value = new wxStaticText(panel, wxID_STATIC, wxGetTranslation(valueName), wxDefaultPosition,
            wxDefaultSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE, "staticText");
        row->Add(value, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return panel;
    };
    FCategoryBox = box(CategoryBoxId, FCategoryPrefix, "LabelCategoryPrefix", FCategoryText, "LabelCategory",
        4, FCategoryIcons);
    FDeviceBox
        = box(DeviceBoxId, FDevicePrefix, "LabelDevicePrefix", FDeviceText, "LabelDevice", 1, &FDeviceIcon);
    FBrandBox = box(BrandBoxId, FBrandPrefix, "LabelBrandPrefix", FBrandText, "LabelBrand", 1, &FBrandIcon);
    FDestinationBox = box(DestinationBoxId, FDestinationPrefix, "LabelDestinationPrefix", FDestinationText,
        "LabelDestination", 1, &FDestinationIcon);
    boxes->Add(5, 5, 0, wxEXPAND | wxALL, 5);

    auto* right = new wxBoxSizer(wxVERTICAL);
    FRightArea->SetSizer(right);
    right->Add(5, 5, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FDestinationButton = new wxBitmapButton(FRightArea, DestinationButtonId, wxNullBitmap, wxDefaultPosition,
        wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
    right->Add(FDestinationButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FDestinationButtonText = new WXUtils::TransparentText(FRightArea, wxID_STATIC,
        wxGetTranslation("LabelButtonDestination"), wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    right->Add(FDestinationButtonText, 0, wxEXPAND | wxALL, 5);
}

void PageReview::CreateControls()
{
    KNController& controller = *KNController::instance;
    const OEM::Group& oem = controller.getOEM();
    for (wxWindow* window : { static_cast<wxWindow*>(this), static_cast<wxWindow*>(FLeftArea),
             static_cast<wxWindow*>(FMainArea), static_cast<wxWindow*>(FRightArea) })
        controller.applyControlStyle(window, "Main");
    for (wxWindow* window : { FCategoryBox, FDeviceBox, FBrandBox, FDestinationBox })
        controller.applyControlStyle(window, "ReviewBox");
    for (wxWindow* window : { FCategoryPrefix, FDevicePrefix, FBrandPrefix, FDestinationPrefix, FCategoryText,
             FDeviceText, FBrandText, FDestinationText })
        controller.applyControlStyle(window, "ReviewText");
    GUI::applyButtonLabelStyle(*FDestinationButtonText, "ReviewText");
    FDestinationButtonLook.attach(FDestinationButton);
    FDestinationButtonLook.setGraphics(oem.group("UI/Graphics/PageReview/ButtonDestination"));
    for (int category = 0; category < 4; ++category)
        FCategoryIcons[category]->SetBitmap(WXUtils::bitmapFromOEM(oem.value(CategoryPictures[category])));
    FDestinationIcon->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/PageReview/Destination")));
    for (auto [area, key] :
        { std::pair<wxWindow*, const char*> { FLeftArea, "UI/Config/Review/LeftAreaWidth" },
            { FRightArea, "UI/Config/Review/RightAreaWidth" } }) {
        const int width = oemInt(oem, key);
        area->SetSize(wxSize(width, -1));
        area->SetMinSize(wxSize(width, -1));
        area->SetMaxSize(wxSize(width, -1));
    }
    // Stored before fitRightArea, which takes it as the lower bound and replaces the limits just
    // set for the right area.
    FRightAreaWidth = oemInt(oem, "UI/Config/Review/RightAreaWidth");
    fitRightArea();
    // A boolean true hides the button; a value of another type leaves it visible.
    const OEM::Variant& customer = oem.value("Settings/CustomerNameEnabled").content();
    FDestinationButton->Show(!(customer.type() == OEM::vtBool && customer.asBool()));
    Layout();
}

// Sets the texts that do not depend on the user's choices; refreshPage supplies the values beside
// them. The new button label can be wider than the last one, so the right area is fitted again.
void PageReview::updateTexts()
{
    KNController& controller = *KNController::instance;
    FCategoryPrefix->SetLabel(controller.text("PageReview.LabelCategoryPrefix"));
    FDevicePrefix->SetLabel(controller.text("PageReview.LabelDevicePrefix"));
    FBrandPrefix->SetLabel(controller.text("PageReview.LabelBrandPrefix"));
    FDestinationPrefix->SetLabel(controller.text("PageReview.LabelDestinationPrefix"));
    FDestinationButtonText->SetLabel(controller.text("PageReview.LabelButtonDestination"));
    fitRightArea();
}

void PageReview::fitRightArea()
{
    // The configured width is the least: the label under the button, in any language, is
    // shown whole on one line.
    constexpr int LabelBorders = 10;
    // LabelBorders is the 5 pixel border on both sides of the label. With 150 configured, a label
    // of 180 gives 190, while one of 100 needs just 110 and the area stays at 150.
    const int width
        = std::max(FRightAreaWidth, FDestinationButtonText->GetBestSize().GetWidth() + LabelBorders);
    FRightArea->SetMinSize(wxSize(width, -1));
    FRightArea->SetMaxSize(wxSize(width, -1));
    Layout();
}

void PageReview::refreshPage()
{
    KNController& controller = *KNController::instance;
    wxString categories;
    // One pass hides the icons of categories that are off and joins the names of the others: with
    // categories 0 and 2 on, the text is their two names with a comma between. With none on it is
    // empty.
    for (int category = 0; category < 4; ++category) {
        const bool enabled = controller.isDataTypeCategoryEnabled(category);
        FCategoryIcons[category]->Show(enabled);
        if (enabled)
            categories += (categories.empty() ? "" : ", ") + controller.text(CategoryNames[category]);
    }
    FCategoryText->SetLabel(categories);

    // If the device is not found, its icon and text stay as they were. A device class outside the
    // three below likewise leaves the text unchanged.
    if (KN::DeviceRef* device = controller.findDevice(controller.getSelectedDeviceName())) {
        FDeviceIcon->SetBitmap(KNApp::KNBaseController::getDeviceIcon(device));
        Translation::VariableSet variables;
        controller.fillInDeviceVars(device, variables);
        switch (device->getDeviceClass()) {
        case Devices::dcPhysical:
            FDeviceText->SetLabel(controller.text("PageReview.LabelPhysicalDevice", variables));
            break;
        case Devices::dcLogical:
            FDeviceText->SetLabel(controller.text("PageReview.LabelLogicalDevice", variables));
            break;
        case Devices::dcVirtual:
            FDeviceText->SetLabel(controller.text("PageReview.LabelVirtualDevice", variables));
            break;
        default:
            break;
        }
    }
    const std::string brand = controller.getSelectedBrand();
    FBrandIcon->SetBitmap(KNApp::KNBaseController::getBrandBitmap(brand));
    FBrandText->SetLabel(wxString::FromUTF8(brand));

    // This first call may measure against an old width, since Layout has yet to place the line.
    // The call after Layout shortens the full path again, for the width the line then has.
    showDestination(controller.getSaveDirectory());
    FMainArea->Layout();
    showDestination(controller.getSaveDirectory());
}

bool PageReview::isNextEnabled() { return !KNController::instance->saveFolderOnSelectedDevice(); }

wxString PageReview::shortened(
    const wxString& path, int width, const std::function<int(const wxString&)>& measure)
{
    // The length is tested first, so a short path is returned unmeasured, even when it is wider
    // than the line.
    if (path.length() <= 15 || measure(path) <= width)
        return path;
    // Each turn drops one more character from the front of the tail, so the first candidate that
    // fits is the longest, and the 15 character limit ends the loop. A path of 25 characters
    // starts at 3 + 3 + 22 = 28 and stops at k = 17 at the latest, with a tail of 9.
    for (size_t k = 4;; ++k) {
        const wxString candidate = path.Left(3) + "..." + path.Mid(k - 1);
        if (candidate.length() <= 15 || measure(candidate) <= width)
            return candidate;
    }
}

void PageReview::showDestination(const std::string& path)
{
    // Nothing is drawn here: the 1 by 1 bitmap just gives the memory DC a surface, so that it can
    // measure text in the line's own font.
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    dc.SetFont(FDestinationText->GetFont());
    const auto measure = [&dc](const wxString& text) { return dc.GetTextExtent(text).GetWidth(); };
    FDestinationText->SetLabel(
        shortened(wxString::FromUTF8(path), FDestinationText->GetSize().GetWidth(), measure));
}

void PageReview::onDestinationClick(wxCommandEvent&)
{
    KNController& controller = *KNController::instance;
    // The chooser starts in the folder itself: the line may show it shortened.
    const wxString chosen = controller.chooseFolder(controller.text("PageReview.DestinationDialogTitle"),
        wxString::FromUTF8(controller.getSaveDirectory()), this);
    if (chosen.empty())
        return;
    const std::string folder = chosen.utf8_string();
    // A refused folder returns before setSaveDirectory, so the previous folder stays in force and
    // on display.
    if (controller.pathOnSelectedDevice(folder)) {
        Translation::VariableSet variables;
        controller.fillInDeviceVars(controller.findDevice(controller.getSelectedDeviceName()), variables);
        variables.replace("Folder", Utils::displayText(folder));
        controller.showMessage(controller.text("PageReview.DestinationOnSourceDeviceMessage", variables),
            controller.text("PageReview.DestinationOnSourceDeviceTitle", variables), wxOK,
            wxTheApp->GetTopWindow());
        return;
    }
    // The line is filled from getSaveDirectory, not from the local string, so it shows what the
    // controller holds after the call.
    KNApp::KNBaseController::setSaveDirectory(folder);
    showDestination(controller.getSaveDirectory());
}

// Bound to each of the four boxes, so the event object tells which one to paint. The fill is that
// box's own background colour, and without a pen the rounded shape has no outline.
void PageReview::paintBox(wxPaintEvent& event)
{
    auto* box = static_cast<wxWindow*>(event.GetEventObject());
    wxPaintDC dc(box);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(box->GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.DrawRoundedRectangle(wxPoint(0, 0), box->GetClientSize(), 10.0);
}
