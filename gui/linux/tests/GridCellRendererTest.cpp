// The picture lists' rows: line placement and icon fit as tables, then rows drawn into a
// bitmap through the recovery controller (brands, an image file as device, a program's own
// device source, the recorder list's disabled styles) and probed pixel by pixel.
#include "discrec/src/GridCellRendererRecorder.h"
#include "gui/src/GridCellRendererBrand.h"
#include "gui/src/GridCellRendererDevice.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Variant.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/DeviceRef.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/mstream.h>

#include <fstream>
#include <memory>
#include <typeinfo>

using namespace KNControllerTesting;

namespace {

// The bitmap each row is drawn into. Its 60 rows exceed the 48 that the configured lists give as
// item height, so a test that wants the icon centred in the whole bitmap sets FItemHeight to
// Height first.
constexpr int Width = 300;
constexpr int Height = 60;

/// A PNG of one colour.
OEM::Variant solidPicture(int width, int height, const wxColour& colour)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
    wxMemoryOutputStream out;
    // PNG is lossless, so the colour can be compared exactly after decoding; a lossy format would
    // break the pixel probes. Saving fails if the PNG handler is not registered.
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::vector<uint8_t> bytes(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return OEM::Variant::blob(std::move(bytes));
}

const wxColour Red(255, 0, 0);

// A test calls start() before configure() or draw(), since the controller and the grid do not
// exist until then.
class GridCellRendererTest : public ControllerTest {
protected:
    std::unique_ptr<TestController> FController;
    // Raw pointers, because the toolkit owns its windows: the frame goes through Destroy() and
    // takes the grid, its child, with it.
    wxFrame* FFrame = nullptr;
    wxGrid* FGrid = nullptr;

    // The change is applied to the product settings before the controller is built on them, so
    // renderers configured later read the changed values.
    void start(const std::function<void(OEM::Group&)>& change = [](OEM::Group&) {})
    {
        FController = std::make_unique<TestController>(changedBase(change));
        FFrame = new wxFrame(nullptr, wxID_ANY, "rows");
        FGrid = new wxGrid(FFrame, wxID_ANY);
        FGrid->CreateGrid(2, 1);
    }
    void TearDown() override
    {
        // Null when the test was skipped or failed before start().
        if (FFrame)
            FFrame->Destroy();
        // Destroy() only queues a top-level window for deletion. Pumping lets the frame and its
        // grid go while the controller still exists.
        WXTesting::pump();
        FController.reset();
        ControllerTest::TearDown();
    }

    /// The row with that key drawn alone into a bitmap of the row's size.
    wxImage draw(Application::GridCellRendererRow& renderer, const std::string& key, bool selected)
    {
        // The renderer takes its key from the cell's text, so the row to draw is chosen by writing
        // cell (0, 0).
        FGrid->SetCellValue(0, 0, wxString::FromUTF8(key));
        wxBitmap bitmap(Width, Height);
        {
            // The inner scope ends the DC before the conversion below, as a bitmap should not be
            // read while it is still selected into a DC.
            wxMemoryDC dc(bitmap);
            // Black beforehand, so that pixels the renderer leaves unpainted do not pass for a
            // style's background of another colour.
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            wxGridCellAttr* attr = FGrid->GetOrCreateCellAttr(0, 0);
            renderer.Draw(*FGrid, *attr, dc, wxRect(0, 0, Width, Height), 0, 0, selected);
            // GetOrCreateCellAttr hands over a reference that the caller must release.
            attr->DecRef();
        }
        return bitmap.ConvertToImage();
    }

    void configure(Application::GridCellRendererRow& renderer, const char* group, const char* prefix)
    {
        renderer.configure(FController->getOEM().group(group), prefix);
    }
};

wxColour at(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

/// Pixels of the area that differ from the colour.
int differing(const wxImage& image, const wxRect& area, const wxColour& colour)
{
    int count = 0;
    // GetBottom() and GetRight() are inclusive, hence the + 1: wxRect(10, 20, 20, 20) covers x 10
    // to 29 and y 20 to 39. The area must lie inside the image.
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
        for (int x = area.x; x < area.GetRight() + 1; ++x)
            count += at(image, x, y) != colour;
    return count;
}

} // namespace

// The free height is shared evenly between the lines: 48 - 2 * 2 - 13 = 31 over two gaps gives 2,
// 17.5 and 33. Each position is truncated on its own, not the gap; a gap cut to 15 would put the
// last line at 32, off the bottom border.
TEST(GridCellRendererRowTest, LinesSpreadFromTheTopBorderToTheBottomBorder)
{
    struct Case {
        int itemHeight, lineCount, border, textHeight;
        std::vector<int> tops;
    };
    const Case cases[] = {
        { 60, 1, 4, 14, { 4 } }, // one line sits at the top border
        { 60, 2, 4, 14, { 4, 42 } },
        { 60, 3, 4, 14, { 4, 23, 42 } },
        { 48, 3, 2, 13, { 2, 17, 33 } }, // 17.5 truncated
        { 60, 4, 0, 20, { 0, 13, 26, 40 } }, // the lines overlap when they do not fit
        { 60, 0, 4, 14, {} },
        { 60, -1, 4, 14, {} },
    };
    for (const Case& test : cases)
        EXPECT_EQ(Application::GridCellRendererRow::lineTops(
                      test.itemHeight, test.lineCount, test.border, test.textHeight),
            test.tops)
            << test.itemHeight << " " << test.lineCount;
}

// The offset is half of what is left over, rounded down: a 33 x 31 icon in 40 x 48 leaves 7 and
// 17, giving (3, 8). An icon of exactly the area's size still fits, at (0, 0).
TEST(GridCellRendererRowTest, AnIconLargerThanItsAreaIsNotPlaced)
{
    struct Case {
        int iconWidth, itemHeight;
        wxSize bitmap;
        bool placed;
        wxPoint offset;
    };
    const Case cases[] = {
        { 40, 48, wxSize(32, 32), true, wxPoint(4, 8) },
        { 40, 48, wxSize(33, 31), true, wxPoint(3, 8) },
        { 40, 48, wxSize(40, 48), true, wxPoint(0, 0) },
        { 40, 48, wxSize(41, 20), false, {} }, // one pixel too wide
        { 40, 48, wxSize(44, 20), false, {} },
        { 40, 48, wxSize(20, 49), false, {} }, // one pixel too tall
        { -1, 48, wxSize(1, 1), false, {} }, // width from a wrongly typed OEM value
        { 40, -1, wxSize(1, 1), false, {} },
    };
    for (const Case& test : cases) {
        wxPoint offset;
        EXPECT_EQ(Application::GridCellRendererRow::iconOffset(
                      test.iconWidth, test.itemHeight, test.bitmap, offset),
            test.placed)
            << test.iconWidth << " " << test.bitmap.x;
        // The offset is checked only for a placed icon; a refusal promises nothing about it.
        if (test.placed) {
            EXPECT_EQ(offset, test.offset);
        }
    }
}

// An unknown class shares the virtual devices' line.
TEST(GridCellRendererRowTest, DeviceLineNamesByClass)
{
    EXPECT_EQ(GridCellRendererDevice::lineName(Devices::dcPhysical), "PhysicalDeviceLine");
    EXPECT_EQ(GridCellRendererDevice::lineName(Devices::dcLogical), "LogicalDeviceLine");
    EXPECT_EQ(GridCellRendererDevice::lineName(Devices::dcVirtual), "VirtualDeviceLine");
    EXPECT_EQ(GridCellRendererDevice::lineName(Devices::dcUnknown), "VirtualDeviceLine");
}

TEST_F(GridCellRendererTest, ConfiguredFromTheOEMAndClonedEmpty)
{
    // One value of the wrong type and one missing. Both must read as -1, so the text "3" is not
    // converted to a number. With -1, lineTops gives no lines and iconOffset places no icon.
    start([](OEM::Group& root) {
        replaceValue(root, "UI/Config/BrandList", "LineCount", OEM::Variant(std::string("3")));
        root.group("UI/Config/BrandList").removeValue("IconWidth");
    });
    GridCellRendererBrand brand;
    configure(brand, "UI/Config/BrandList", "PageTypeBrand.Brands.");
    EXPECT_EQ(brand.FItemHeight, 48);
    EXPECT_EQ(brand.FIconWidth, -1);
    EXPECT_EQ(brand.FLineCount, -1);
    EXPECT_EQ(brand.FTextPrefix, "PageTypeBrand.Brands.");

    GridCellRendererDevice device;
    configure(device, "UI/Config/DeviceList", "PageDevice.");
    GridCellRendererRecorder recorder;
    configure(recorder, "UI/Config/RecorderList", "WindowBurn.");
    for (Application::GridCellRendererRow* renderer :
        std::initializer_list<Application::GridCellRendererRow*> { &brand, &device, &recorder }) {
        EXPECT_EQ(renderer->FItemHeight, 48);
        wxGridCellRenderer* copy = renderer->Clone();
        // typeid of the dereferenced pointers yields the dynamic types, so a Clone() inherited
        // from a base class and returning that base would be caught.
        const std::type_info& copied = typeid(*copy);
        const std::type_info& original = typeid(*renderer);
        EXPECT_TRUE(copied == original) << copied.name();
        // Takes over the clone's reference and releases it at the end of each pass, also when the
        // assertion below returns early.
        wxGridCellRendererPtr held(copy);
        auto* row = dynamic_cast<Application::GridCellRendererRow*>(copy);
        ASSERT_NE(row, nullptr);
        // A clone carries none of the configuration, so it must be configured itself before it can
        // draw a useful row.
        EXPECT_EQ(row->FItemHeight, 0);
        EXPECT_EQ(row->FIconWidth, 0);
        EXPECT_EQ(row->FLineCount, 0);
        EXPECT_EQ(row->FVerticalTextBorder, 0);
        EXPECT_EQ(row->FHorizontalTextBorder, 0);
        EXPECT_EQ(row->FTextPrefix, "");
        wxMemoryDC dc;
        // This variant releases its reference by itself, unlike the plain pointer in draw().
        wxGridCellAttrPtr attr = FGrid->GetOrCreateCellAttrPtr(0, 0);
        EXPECT_EQ(copy->GetBestSize(*FGrid, *attr, dc, 0, 0), wxSize(1, 1));
    }
}

TEST_F(GridCellRendererTest, BrandRowsInTheirStyleWithTheIconOnlyWhereItFits)
{
    // Both pictures are 20 high; only the width decides. The first fits the 40 pixel icon column,
    // the second is one pixel too wide.
    start([](OEM::Group& root) {
        replaceValue(root, "UI/Graphics/Brands", "Canon", solidPicture(20, 20, Red));
        replaceValue(root, "UI/Graphics/Brands", "Nikon", solidPicture(41, 20, Red));
    });
    GridCellRendererBrand renderer;
    configure(renderer, "UI/Config/BrandList", "PageTypeBrand.Brands.");
    // Centres the icon in the full bitmap: (60 - 20) / 2 puts its top at 20, where the configured
    // 48 would put it at 14.
    renderer.FItemHeight = Height;
    const wxRect icon(0, 0, renderer.FIconWidth, Height);
    const wxRect text(renderer.FIconWidth, 0, Width - renderer.FIconWidth, Height);
    for (const bool selected : { false, true }) {
        const std::string style = selected ? "BrandListSelection" : "BrandList";
        const wxColour background = FController->getBackgroundColor(style);
        const wxImage canon = draw(renderer, "Canon", selected);
        EXPECT_EQ(at(canon, Width - 1, Height - 1), background) << style;
        EXPECT_EQ(at(canon, 0, 0), background) << style;
        // 20 x 20 centred in 40 x 60: from (10, 20) to (29, 39)
        EXPECT_EQ(differing(canon, wxRect(10, 20, 20, 20), Red), 0) << style;
        // One pixel outside the picture's left and right edges, so an icon drawn larger or shifted
        // sideways is noticed.
        EXPECT_EQ(at(canon, 9, 20), background);
        EXPECT_EQ(at(canon, 30, 39), background);
        EXPECT_GT(differing(canon, text, background), 0) << "the brand's lines are drawn";

        const wxImage nikon = draw(renderer, "Nikon", selected);
        EXPECT_EQ(differing(nikon, icon, background), 0) << "too wide an icon is not drawn";
    }

    // Without lines the text area stays plain, which shows that the pixels counted above came from
    // the lines.
    renderer.FLineCount = 0;
    EXPECT_EQ(
        differing(draw(renderer, "Canon", false), text, FController->getBackgroundColor("BrandList")), 0);
}

TEST_F(GridCellRendererTest, DeviceRowsOfTheControllerAndOfAProgramsOwnSource)
{
    start();
    // An image file serves as the device, so the test needs no real disk; the identifier it gets
    // is the row's key.
    const std::string image = FScratch / "card.img";
    std::ofstream(image) << std::string(64 * 1024, '\0');
    KN::DeviceRef* device = KNApp::KNBaseController::findDeviceRescan(image);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->getIdentifier(), nullptr);

    GridCellRendererDevice renderer;
    configure(renderer, "UI/Config/DeviceList", "PageDevice.");
    const wxRect text(renderer.FIconWidth, 0, Width - renderer.FIconWidth, Height);
    const wxColour selection = FController->getBackgroundColor("DeviceListSelection");
    const wxImage row = draw(renderer, device->getIdentifier(), true);
    EXPECT_EQ(at(row, Width - 1, 0), selection);
    EXPECT_GT(differing(row, text, selection), 0);
    // Limited to the configured item height, within which the icon is centred, rather than the
    // taller bitmap.
    EXPECT_GT(differing(row, wxRect(0, 0, renderer.FIconWidth, renderer.FItemHeight), selection), 0)
        << "the image file's icon";

    // A device that is gone: the background alone.
    const wxColour plain = FController->getBackgroundColor("DeviceList");
    // The whole bitmap must be plain, so the background fills the rectangle passed to Draw and not
    // just the item height.
    EXPECT_EQ(differing(draw(renderer, "/dev/gone", false), wxRect(0, 0, Width, Height), plain), 0);

    struct OwnSource : GridCellRendererDevice::Source {
        std::vector<std::string> FAsked;
        bool describeDevice(const std::string& identifier, Devices::EDeviceClass& deviceClass, wxBitmap& icon,
            Translation::VariableSet&) override
        {
            // Records which keys the renderer asks for, and in what order.
            FAsked.push_back(identifier);
            deviceClass = Devices::dcLogical;
            wxImage picture(10, 10);
            picture.SetRGB(wxRect(0, 0, 10, 10), 255, 0, 0);
            icon = wxBitmap(picture);
            // The icon is filled in even for a key that is refused, so a blank row proves that the
            // result decides and not the icon.
            return identifier == "own";
        }
    } own;
    // The source is static, shared by all device renderers, and points at a local object here; it
    // must be reset before that object goes out of scope.
    GridCellRendererDevice::setSource(&own);
    const wxImage ownRow = draw(renderer, "own", false);
    // The controller knows this device, yet the row stays blank: while a program's own source is
    // set, a refusal does not fall back to the controller.
    const wxImage missing = draw(renderer, device->getIdentifier(), false);
    GridCellRendererDevice::setSource(nullptr);
    // One question per row drawn, none repeated.
    EXPECT_EQ((std::vector<std::string> { "own", device->getIdentifier() }), own.FAsked);
    EXPECT_EQ(at(ownRow, renderer.FIconWidth / 2, renderer.FItemHeight / 2), Red);
    EXPECT_EQ(differing(missing, wxRect(0, 0, Width, Height), plain), 0);
    EXPECT_EQ(GridCellRendererDevice::source() == &own, false);
}

TEST_F(GridCellRendererTest, RecorderRowsUseTheDisabledStylesWhileTheListIsDisabled)
{
    start();
    GridCellRendererRecorder renderer;
    configure(renderer, "UI/Config/RecorderList", "WindowBurn.");
    struct Case {
        bool enabled, selected;
        const char* style;
    };
    const Case cases[] = {
        { true, false, "RecorderList" },
        { true, true, "RecorderListSelection" },
        { false, false, "RecorderListDisabled" },
        { false, true, "RecorderListSelectionDisabled" },
    };
    for (const Case& test : cases) {
        // Nothing but the grid's enabled state and the selected flag changes between the cases, so
        // the renderer must look at the grid it is given at each drawing.
        FGrid->Enable(test.enabled);
        // The bottom right corner lies clear of the icon column and shows the style's background.
        EXPECT_EQ(at(draw(renderer, "0", test.selected), Width - 1, Height - 1),
            FController->getBackgroundColor(test.style))
            << test.style;
    }
}
