// KN5 end to end, as a user drives it: the device page's lines against what the system says of
// loop devices of card images and of a drive the user may not read, and a whole recovery of a
// FAT32 card with real pictures and videos on it, once from an image file opened through the
// chooser and once from a read-only loop device chosen in the list, with every saved file
// checked by the usual tools.
#include "gui/linux/tests/KN5ProgramFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>

using namespace KN5Testing;
namespace fs = std::filesystem;

namespace {

constexpr int DeviceGridId = 10401;
constexpr int SaveListId = 10602;
constexpr int CheckFragmentedId = 10206;
constexpr int OptionsButtonId = 10008;
constexpr int AboutButtonId = 10009;
constexpr int AboutWindowId = 11000;
constexpr int OptionsWindowId = 10800;
constexpr int BurnButtonId = 10705;
constexpr int BurnWindowId = 10900;
constexpr int BurnCancelId = 10903;

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string sha256(const std::string& path)
{
    const std::string line = output("sha256sum " + shellWord(path) + " 2>/dev/null");
    return line.substr(0, line.find(' '));
}

std::string xmlText(std::string text)
{
    for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>> {
             { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } })
        for (size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += plain.size())
            text.replace(at, entity.size(), plain);
    return text;
}

std::string attribute(const std::string& element, const std::string& name)
{
    const std::string key = name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t begin = at + key.size();
    return xmlText(element.substr(begin, element.find('"', begin) - begin));
}

using Sample = std::map<std::string, std::string>;

/// The variable sets the translations were asked with (lng.smp), by string ID.
std::map<std::string, std::vector<Sample>> readSamples(const std::string& path)
{
    std::map<std::string, std::vector<Sample>> samples;
    const std::string text = fileText(path);
    for (size_t at = text.find("<String "); at != std::string::npos; at = text.find("<String ", at + 1)) {
        const size_t end = std::min(text.find("</String>", at), text.find("<String ", at + 1));
        const std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::vector<Sample>& list = samples[attribute(block.substr(0, block.find('>')), "ID")];
        for (size_t s = block.find("<Sample"); s != std::string::npos; s = block.find("<Sample", s + 1)) {
            const size_t stop = block.find("</Sample>", s);
            const std::string sample
                = block.substr(s, stop == std::string::npos ? std::string::npos : stop - s);
            Sample variables;
            for (size_t v = sample.find("<Variable "); v != std::string::npos;
                 v = sample.find("<Variable ", v + 1)) {
                const std::string element = sample.substr(v, sample.find('>', v) - v);
                variables[attribute(element, "Name")] = attribute(element, "Value");
            }
            list.push_back(std::move(variables));
        }
    }
    return samples;
}

std::vector<Shown> rowsOf(const Dump& dump, const std::string& rowClass, int id)
{
    std::vector<Shown> rows;
    for (const Shown& window : dump.FWindows)
        if (window.FClass == rowClass && window.FId == id)
            rows.push_back(window);
    return rows;
}

/// The key of a device row, the text before the lines it shows.
std::string keyOf(const Shown& row) { return row.FLabel.substr(0, row.FLabel.find("\\t")); }

/// The lines a device row shows.
std::vector<std::string> linesOf(const Shown& row)
{
    std::vector<std::string> lines;
    for (size_t at = row.FLabel.find("\\t"); at != std::string::npos;) {
        const size_t next = row.FLabel.find("\\t", at + 2);
        lines.push_back(
            row.FLabel.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    return lines;
}

int rowOf(const Dump& dump, const std::string& key)
{
    const std::vector<Shown> rows = rowsOf(dump, "GridRow", DeviceGridId);
    for (size_t i = 0; i < rows.size(); ++i)
        if (keyOf(rows[i]) == key)
            return int(i);
    return -1;
}

bool nextEnabledOn(const Dump& dump, int page)
{
    const Shown* next = dump.find(NextId);
    return dump.find(page) && next && next->FEnabled && next->FOnScreen;
}

/// The value of a one-device lsblk answer's field ("size", "log-sec", "mountpoint"); empty for null.
std::string lsblkField(const std::string& json, const std::string& field)
{
    const std::regex pattern("\"" + field + "\": *(\"([^\"]*)\"|[0-9]+|null|true|false)");
    std::smatch match;
    if (!std::regex_search(json, match, pattern))
        return "<missing>";
    if (match[1] == "null")
        return std::string();
    return match[2].matched ? std::string(match[2]) : std::string(match[1]);
}

// Run with and without a window manager (the parameter).
class KN5WalkTest : public KN5ProgramTest, public testing::WithParamInterface<bool> {
protected:
    std::vector<std::string> FLoops;
    std::vector<std::string> FMounts;

    void SetUp() override
    {
        KN5ProgramTest::SetUp();
        if (!IsSkipped() && GetParam())
            useWindowManager();
    }

    void TearDown() override
    {
        KN5ProgramTest::TearDown();
        for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it)
            if (std::system(("umount " + shellWord(*it) + " 2>/dev/null").c_str()) != 0)
                (void)std::system(("umount -l " + shellWord(*it) + " 2>/dev/null").c_str());
        for (const std::string& loop : FLoops)
            (void)std::system(("losetup -d " + shellWord(loop) + " 2>/dev/null").c_str());
    }

    /// Why the machine cannot run the test, or empty.
    static std::string missing(std::initializer_list<const char*> programs)
    {
        if (::geteuid() != 0)
            return "loop devices need root";
        if (const std::string why = ShellTest::loopDevicesMissing(); !why.empty())
            return why;
        for (const char* program : programs)
            if (std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) != 0)
                return std::string(program) + " is not installed";
        return std::string();
    }

    /// Attaches the image with losetup's options; empty when that failed.
    std::string attach(const std::string& image, const std::string& options)
    {
        const std::string loop
            = trimmed(output("losetup -f --show " + options + " " + shellWord(image) + " 2>&1"));
        if (loop.rfind("/dev/loop", 0) != 0) {
            ADD_FAILURE() << "losetup: " << loop;
            return std::string();
        }
        FLoops.push_back(loop);
        return loop;
    }

    void writeSettings(
        const std::map<std::string, std::string>& strings, const std::map<std::string, int>& numbers)
    {
        fs::create_directories(FScratch / "config/Korvane/KN5");
        std::ofstream out(FScratch / "config/Korvane/KN5/settings.xml");
        out << "<Config Type=\"Group\">\n";
        for (const auto& [name, value] : strings)
            out << "  <" << name << " Type=\"String\" Value=\"" << value << "\" />\n";
        for (const auto& [name, value] : numbers)
            out << "  <" << name << " Type=\"Integer\" Value=\"" << value << "\" />\n";
        out << "</Config>\n";
    }

    /// The program folder with translation sampling on, keeping many samples per text.
    void makeSamplingProgramFolder(const std::function<void(OEM::Group&)>& change = {})
    {
        makeProgramFolder([&](OEM::Group& root) {
            OEM::Group& translation = root.group("Settings/Translation");
            translation.removeValue("EnableSampling");
            translation.addValue("EnableSampling", OEM::Variant(true));
            translation.removeValue("SamplesPerString");
            translation.addValue("SamplesPerString", OEM::Variant(int32_t(500)));
            if (change)
                change(root);
        });
    }

    /// From the warning to the device page, the brand and categories coming from the settings.
    void walkToTheDevicePage(Dump& dump)
    {
        for (int page = 1; page <= 2; ++page) {
            ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return nextEnabledOn(d, PageIds[page - 1]); }))
                << "Next on page " << page - 1;
            checkPage(dump, page - 1);
            ASSERT_TRUE(click(dump.find(NextId)->FRect));
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
                << "page " << page;
        }
    }

    /// Attaches loop devices of sparse 16 MB images, every other one holding a FAT volume: more
    /// drives than the device list shows at once, as a desktop with snap packages or a busy
    /// machine has, so that the test's own drive may lie out of the list's view.
    void attachCrowd(int count = 12)
    {
        for (int i = 0; i < count; ++i) {
            const std::string image = FScratch / ("crowd" + std::to_string(i) + ".img");
            {
                std::ofstream { image };
            }
            fs::resize_file(image, uint64_t(16) << 20);
            if (i % 2 == 0) {
                ASSERT_EQ(std::system(("mkfs.fat -n CROWD" + std::to_string(i) + " " + shellWord(image)
                                          + " >/dev/null 2>&1")
                                          .c_str()),
                    0);
            }
            ASSERT_FALSE(attach(image, "").empty());
        }
    }

    /// Chooses the device list's row of the key as a user does where it may lie out of view: a
    /// click on the row, or where it is out of view on the row in view nearest to it, gives the
    /// list the keyboard; the arrow keys then move the choice, and the view with it, row by row.
    /// Rows are looked up by key at every step: other programs' devices coming and going move
    /// them. Returns once the row is chosen and in view and the page is ready for it.
    void chooseRow(Dump& dump, const std::string& key, const std::function<bool(const Dump&)>& ready)
    {
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return rowOf(d, key) >= 0; }))
            << key << " is not listed:\n"
            << fileText(FDump);
        const auto chosenIn = [](const std::vector<Shown>& rows) {
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].FEnabled)
                    return int(i);
            return -1;
        };
        const auto done = [&](const Dump& d) {
            const int at = rowOf(d, key);
            if (at < 0)
                return false;
            const Shown row = rowsOf(d, "GridRow", DeviceGridId)[size_t(at)];
            return row.FEnabled && row.FOnScreen && ready(d);
        };
        // The list has the keyboard once a click on one of its rows has chosen it; input that
        // was lost (a click under a window manager) shows as a choice that does not move.
        bool keyboard = false;
        const size_t limit = 2 * rowsOf(dump, "GridRow", DeviceGridId).size() + 10;
        for (size_t step = 0; !done(dump); ++step) {
            ASSERT_LT(step, limit) << key << " is not chosen and shown:\n" << fileText(FDump);
            const std::vector<Shown> rows = rowsOf(dump, "GridRow", DeviceGridId);
            const int target = rowOf(dump, key);
            ASSERT_GE(target, 0) << key << " is no longer listed:\n" << fileText(FDump);
            const int chosen = chosenIn(rows);
            const int seen = dump.FNumber;
            std::function<bool(const Dump&)> moved;
            if (chosen == target) {
                // Chosen: the list shows it in view, with the page ready.
                ASSERT_TRUE(waitForDump(dump, done, 0, 20)) << key << " is chosen, not shown:\n" << fileText(FDump);
                return;
            }
            if (keyboard && chosen >= 0) {
                ASSERT_TRUE(WXTesting::runQuietly(chosen < target ? "xdotool key Down" : "xdotool key Up"));
                moved = [&, was = keyOf(rows[size_t(chosen)])](const Dump& d) {
                    const int now = chosenIn(rowsOf(d, "GridRow", DeviceGridId));
                    return now >= 0 && keyOf(rowsOf(d, "GridRow", DeviceGridId)[size_t(now)]) != was;
                };
            } else {
                int nearest = -1;
                for (int i = 0; i < int(rows.size()); ++i)
                    if (rows[size_t(i)].FOnScreen
                        && (nearest < 0 || std::abs(i - target) < std::abs(nearest - target)))
                        nearest = i;
                ASSERT_GE(nearest, 0) << "no row in view:\n" << fileText(FDump);
                ASSERT_TRUE(click(rows[size_t(nearest)].FRect));
                moved = [&, aimed = keyOf(rows[size_t(nearest)])](const Dump& d) {
                    const int at = rowOf(d, aimed);
                    return at >= 0 && rowsOf(d, "GridRow", DeviceGridId)[size_t(at)].FEnabled;
                };
                keyboard = true;
                // A row chosen before the click needs no newer list.
                if (nearest == chosen)
                    continue;
            }
            if (!waitForDump(dump, moved, seen, 20))
                keyboard = false;
        }
    }

    /// Whether the list shows some of its rows in view and holds more.
    static bool overflows(const Dump& dump)
    {
        const std::vector<Shown> rows = rowsOf(dump, "GridRow", DeviceGridId);
        const auto inView = std::count_if(rows.begin(), rows.end(), [](const Shown& row) { return row.FOnScreen; });
        return inView > 0 && size_t(inView) < rows.size();
    }
};

} // namespace

// Loop devices of card images: FAT on the whole device, exFAT (mounted through FUSE, the kernel
// here may lack the FAT drivers) and an MBR card with one FAT32 partition at 1 MiB. With all
// devices shown, every one is listed, and the variables of the device lines hold what lsblk
// and blkid say: blocks, block size, label, mount point.
TEST_P(KN5WalkTest, TheDeviceLinesSayWhatTheSystemSaysOfLoopDevices)
{
    if (const std::string why = missing({ "mkfs.vfat", "mkfs.exfat", "sfdisk", "partx", "lsblk", "blkid",
            "mount.exfat-fuse", "losetup" });
        !why.empty())
        GTEST_SKIP() << why;
    if (!fs::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing: the exFAT card cannot be mounted";

    const std::string fatImage = FScratch / "fat.img", exfatImage = FScratch / "exfat.img",
                      partedImage = FScratch / "parted.img";
    for (const auto& [image, size] :
        { std::pair { fatImage, 32 }, { exfatImage, 32 }, { partedImage, 64 } }) {
        std::ofstream { image };
        fs::resize_file(image, uint64_t(size) << 20);
    }

    const std::string fat = attach(fatImage, "");
    ASSERT_FALSE(fat.empty());
    ASSERT_EQ(std::system(("mkfs.vfat -n KNVFAT " + fat + " >/dev/null 2>&1").c_str()), 0);

    const std::string exfat = attach(exfatImage, "");
    ASSERT_FALSE(exfat.empty());
    ASSERT_EQ(std::system(("mkfs.exfat -L KNEXFAT " + exfat + " >/dev/null 2>&1").c_str()), 0);
    const std::string mountPoint = FScratch / "card";
    fs::create_directories(mountPoint);
    ASSERT_EQ(
        std::system(("mount -t exfat-fuse " + exfat + " " + shellWord(mountPoint) + " 2>&1").c_str()), 0);
    FMounts.push_back(mountPoint);

    ASSERT_EQ(std::system(("printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q " + shellWord(partedImage)
                  + " >/dev/null 2>&1")
                              .c_str()),
        0);
    const std::string parted = attach(partedImage, "-P");
    ASSERT_FALSE(parted.empty());
    const std::string partition = parted + "p1";
    // The kernel's own scan of a new loop device may come late or not at all; partx asks again.
    if (!waitFor([&] { return fs::exists(partition); }, 5, {}, "/dev"))
        (void)std::system(("partx -a " + parted + " 2>/dev/null").c_str());
    ASSERT_TRUE(waitFor([&] { return fs::exists(partition); }, 30, {}, "/dev")) << partition;
    ASSERT_EQ(std::system(("mkfs.vfat -F 32 -n KNPART " + partition + " >/dev/null 2>&1").c_str()), 0);

    // The identifiers name the sysfs place: a partition lies below its disk.
    const auto instance = [](const std::string& node) {
        const std::string name = fs::path(node).filename();
        const size_t part = name.find('p', 4);
        return part == std::string::npos ? "virtual/block/" + name
                                         : "virtual/block/" + name.substr(0, part) + "/" + name;
    };
    // Each line's device, and the volume whose label and mount point it shows.
    struct Line {
        std::string FIdentifier, FLineId, FNode, FVolume;
    };
    const std::vector<Line> lines = {
        { "PD:" + instance(fat), "PageDevice.PhysicalDeviceLine1", fat, fat },
        { "LD:" + instance(fat), "PageDevice.LogicalDeviceLine1", fat, fat },
        { "PD:" + instance(exfat), "PageDevice.PhysicalDeviceLine1", exfat, exfat },
        { "LD:" + instance(exfat), "PageDevice.LogicalDeviceLine1", exfat, exfat },
        { "PD:" + instance(parted), "PageDevice.PhysicalDeviceLine1", parted, partition },
        { "LD:" + instance(partition), "PageDevice.LogicalDeviceLine1", partition, partition },
    };

    writeSettings({ { "SelectedBrand", "Canon" } },
        { { "EnabledDataTypeCategories", 65535 }, { "ShowAllDevices", 1 } });
    makeSamplingProgramFolder();
    Dump dump;
    startPastTheWarning(dump);
    walkToTheDevicePage(dump);
    ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
        return std::all_of(
            lines.begin(), lines.end(), [&](const Line& l) { return rowOf(d, l.FIdentifier) >= 0; });
    })) << fileText(FDump);
    // Each of the cards' rows chosen, so that it is drawn in view.
    for (const Line& line : lines) {
        SCOPED_TRACE(line.FIdentifier);
        chooseRow(dump, line.FIdentifier, [](const Dump& d) { return d.find(NextId) != nullptr; });
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(::kill(FChild, SIGTERM), 0);
    EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);

    const auto samples = readSamples(FProgramFolder + "/lng/lng.smp");
    for (const Line& line : lines) {
        SCOPED_TRACE(line.FIdentifier);
        const std::string disk = output("lsblk -b -J -O -d " + line.FNode);
        const std::string volume = output("lsblk -b -J -O -d " + line.FVolume);
        const std::string blockSize = lsblkField(disk, "log-sec");
        ASSERT_NE(blockSize, "<missing>") << disk;
        const std::string blocks
            = std::to_string(std::stoull(lsblkField(disk, "size")) / std::stoull(blockSize));
        const std::string label = trimmed(output("blkid -p -s LABEL -o value " + line.FVolume));
        const std::string mounted = lsblkField(volume, "mountpoint");
        const auto found = samples.find(line.FLineId);
        ASSERT_NE(found, samples.end()) << line.FLineId << " was never drawn";
        int seen = 0;
        for (const Sample& sample : found->second) {
            if (sample.count("Identifier") == 0 || sample.at("Identifier") != line.FIdentifier)
                continue;
            ++seen;
            EXPECT_EQ(sample.at("BlockSize"), blockSize);
            EXPECT_EQ(sample.at("BlockCount"), blocks);
            EXPECT_EQ(sample.count("VolumeLabel") ? sample.at("VolumeLabel") : "<none>", label);
            EXPECT_EQ(sample.count("MountPoint0") ? sample.at("MountPoint0") : "<none>", mounted);
        }
        EXPECT_GT(seen, 0) << "no line drawn for the device";
    }
    EXPECT_EQ(lsblkField(output("lsblk -b -J -O -d " + exfat), "mountpoint"), mountPoint)
        << "the card is mounted";
}

// A loop device that only root may open (mode 0600): started as an ordinary user, KN5 lists it
// greyed, its line saying that it may not be read and how to start KN5 so that it can, and Next
// stays off while it is chosen; started as root, it reads it, and neither the line nor the
// footer speaks of pkexec. More drives are attached than the list shows: the drive's row is
// brought into view to be chosen, wherever the other drives put it.
TEST_P(KN5WalkTest, ADriveTheUserMayNotReadIsListedWithTheReasonAndWhatToDo)
{
    if (const std::string why = missing({ "losetup", "setpriv", "chown", "mkfs.fat" }); !why.empty())
        GTEST_SKIP() << why;
    attachCrowd();
    if (HasFatalFailure())
        return;
    const std::string image = FScratch / "card.img";
    {
        std::ofstream { image };
    }
    fs::resize_file(image, uint64_t(16) << 20);
    const std::string loop = attach(image, "");
    ASSERT_FALSE(loop.empty());
    ASSERT_EQ(::chmod(loop.c_str(), 0600), 0);
    const std::string key = "PD:virtual/block/" + fs::path(loop).filename().string();
    const std::string reason = " - may not be read: start KN5 with administrator rights (pkexec)";
    const std::string footer = "Drives this program may not read are listed greyed.";
    const std::string hint = " To read them, start KN5 with administrator rights, for example with pkexec.";

    makeProgramFolder();
    std::map<bool, std::string> sizeLines; // the second line without the reason, by root
    for (const bool root : { false, true }) {
        SCOPED_TRACE(root ? "as root" : "as an ordinary user");
        writeSettings({ { "SelectedBrand", "Canon" } },
            { { "EnabledDataTypeCategories", 65535 }, { "ShowAllDevices", 1 } });
        std::vector<std::string> wrapper;
        if (!root) {
            // The user "nobody" owns the program's folders, so that only the drive is refused.
            ASSERT_EQ(
                std::system(("chown -R 65534:65534 " + shellWord(FScratch.path().string())).c_str()), 0);
            wrapper = { trimmed(output("command -v setpriv")), "--reuid=65534", "--regid=65534",
                "--clear-groups" };
        }
        std::remove(FDump.c_str());
        Dump dump;
        FChild = start(false, wrapper);
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
            return d.find(CancelButtonId) && d.find(PageIds[0]);
        })) << fileText(FErrors);
        dismissTheWarning(dump);
        walkToTheDevicePage(dump);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return rowOf(d, key) >= 0; })) << fileText(FDump);
        Shown row = rowsOf(dump, "GridRow", DeviceGridId)[size_t(rowOf(dump, key))];
        const std::vector<std::string> lines = linesOf(row);
        ASSERT_EQ(lines.size(), 2u) << row.FLabel;
        EXPECT_EQ(lines[1].size() >= reason.size()
                && lines[1].compare(lines[1].size() - reason.size(), reason.size(), reason) == 0,
            !root)
            << lines[1];
        sizeLines[root] = root
            ? lines[1]
            : lines[1].substr(0, lines[1].size() - std::min(lines[1].size(), reason.size()));
        bool footerShown = false;
        for (const Shown& window : dump.FWindows)
            if (window.FOnScreen && window.FLabel.rfind(footer, 0) == 0) {
                footerShown = true;
                EXPECT_EQ(window.FLabel, root ? footer : footer + hint);
            }
        EXPECT_TRUE(footerShown) << fileText(FDump);

        EXPECT_TRUE(overflows(dump)) << "the list shows every drive:\n" << fileText(FDump);

        // Chosen, the drive that may not be read cannot be scanned; the one that may, can.
        chooseRow(dump, key, [](const Dump& d) { return d.find(NextId) != nullptr; });
        if (HasFatalFailure())
            return;
        if (root) {
            EXPECT_TRUE(waitForDump(dump, [&](const Dump& d) { return nextEnabledOn(d, PageIds[2]); }));
        } else {
            EXPECT_FALSE(dump.find(NextId)->FEnabled);
        }
        EXPECT_EQ(::kill(FChild, SIGTERM), 0);
        EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
        ASSERT_EQ(std::system(("chown -R 0:0 " + shellWord(FScratch.path().string())).c_str()), 0);
    }
    // The size that the kernel tells everyone, also where the drive itself may not be opened.
    EXPECT_EQ(sizeLines[false], sizeLines[true]);
    EXPECT_EQ(sizeLines[true], "16.0 MB");
}

namespace {

/// A FAT32 card of 4 KiB clusters (264 MiB, sparse: mtools reads FAT32 only with the
/// clusters the format asks for), made fresh so that every file on it is contiguous:
/// pictures and videos made by real tools, other files around them, some of them deleted.
struct Card {
    struct File {
        std::string FName;
        std::string FSource;
        bool FDeleted = false;
        /// The folder KN5 saves it in; empty where it need not be found whole.
        std::string FFolder;
    };
    std::vector<File> FFiles;

    static Card standard(const std::string& notes)
    {
        const std::string fileinf = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
        const std::string content = std::string(TEST_SOURCE_ROOT) + "/contentrecognition/tests/data/";
        Card card;
        card.FFiles = {
            { "IMG_0001.JPG", content + "jfif_cjpeg_160x120.jpg", false, "Pictures" },
            { "IMG_0002.JPG", content + "exif_thumbnail_160x120.jpg", true, "Pictures" },
            { "NOTES.TXT", notes, false, "" },
            { "IMG_0003.JPG", content + "jfif_progressive_128x96.jpg", false, "Pictures" },
            { "IMG_0004.JPG", content + "generic_im_cmyk_96x64.jpg", false, "Pictures" },
            { "SHOT.PNG", fileinf + "png_rgb8_64x48.png", false, "Pictures" },
            { "ANIM.GIF", fileinf + "gif89_64x48.gif", false, "Pictures" },
            { "MANUAL.PDF", fileinf + "doc_gs.pdf", true, "" },
            { "MVI_0005.MP4", fileinf + "qt_h264_aac_160x120.mp4", false, "Videos" },
            { "SONG.MP3", fileinf + "mp3_lame_joint_44k.mp3", false, "" },
            { "MVI_0006.MOV", fileinf + "qt_h264_aac_160x120.mov", true, "Videos" },
            { "TONE.WAV", content + "tone.wav", false, "" },
        };
        return card;
    }

    bool make(const std::string& image) const
    {
        std::string command
            = "mkfs.fat -C -F 32 -s 8 -n KNCARD " + shellWord(image) + " 270336 >/dev/null 2>&1";
        for (const File& file : FFiles)
            command
                += " && mcopy -i " + shellWord(image) + " " + shellWord(file.FSource) + " ::/" + file.FName;
        for (const File& file : FFiles)
            if (file.FDeleted)
                command += " && mdel -i " + shellWord(image) + " ::/" + file.FName;
        return std::system(command.c_str()) == 0;
    }
};

/// The category folders KN5 makes, by the translations of the product.
const std::set<std::string> CategoryFolders = { "Pictures", "Videos", "Audio", "Other Files", "Files" };

/// The English text of a translation ID as en.txt has it.
std::string englishText(const std::string& id)
{
    std::istringstream lines(fileText(std::string(TEST_SOURCE_ROOT) + "/application/lng/en.txt"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(id + " = ", 0) == 0)
            return line.substr(id.size() + 3);
    return std::string();
}

/// The opens of the path in an strace log that may write, create or truncate; and how many
/// opens of it there were.
std::vector<std::string> writingOpens(const std::string& log, const std::string& path, int& opens)
{
    std::vector<std::string> found;
    opens = 0;
    std::istringstream lines(fileText(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("open") == std::string::npos || line.find("\"" + path + "\"") == std::string::npos)
            continue;
        ++opens;
        for (const char* flag : { "O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC" })
            if (line.find(flag) != std::string::npos) {
                found.push_back(line);
                break;
            }
    }
    return found;
}

/// What exiftool says of each file, read by one run (its start costs more than a file): the
/// file's section of the tags and the messages that name it.
std::map<fs::path, std::string> exiftoolReports(const std::vector<fs::path>& files)
{
    std::map<fs::path, std::string> reports;
    if (files.empty())
        return reports;
    std::string command = "exiftool";
    for (const fs::path& file : files)
        command += " " + shellWord(file);
    const std::string messagesFile = fs::temp_directory_path() / ("kn5-exiftool-" + std::to_string(::getpid()));
    std::istringstream lines(output(command + " 2>" + shellWord(messagesFile)));
    // Each file's section starts with "======== " and its name (as given); one file, no header.
    fs::path current = files.size() == 1 ? files.front() : fs::path();
    for (std::string line; std::getline(lines, line);) {
        if (files.size() > 1 && line.rfind("======== ", 0) == 0) {
            current = line.substr(9);
            reports[current];
            continue;
        }
        if (!current.empty())
            reports[current] += line + "\n";
    }
    if (files.size() == 1)
        reports[files.front()];
    // Messages end with " - " and the file's name.
    std::istringstream messages(fileText(messagesFile));
    std::remove(messagesFile.c_str());
    for (std::string line; std::getline(messages, line);) {
        bool named = false;
        for (const fs::path& file : files) {
            const std::string suffix = " - " + file.string();
            if (line.size() >= suffix.size()
                && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
                reports[file] += line + "\n";
                named = true;
            }
        }
        if (!named)
            for (const fs::path& file : files)
                reports[file] += line + "\n";
    }
    return reports;
}

class KN5RecoveryWalkTest : public KN5WalkTest {
protected:
    std::string FCard = FScratch / "card.img";
    std::string FSaveFolder = FScratch / "saved";
    std::string FWork = FScratch / "tmp";
    std::string FTrace = FScratch / "strace.txt";
    Card FCardFiles;
    std::string FCardHash;
    bool FTracing = false;
    std::time_t FStarted = 0, FEnded = 0;
    Dump FReview; // the review page as the walk left it

    void SetUp() override
    {
        KN5WalkTest::SetUp();
        if (IsSkipped())
            return;
        for (const char* program :
            { "mkfs.fat", "mcopy", "mdel", "file", "identify", "ffprobe", "exiftool", "sha256sum" })
            if (std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) != 0)
                GTEST_SKIP() << program << " is not installed";
        std::ofstream(FScratch / "notes.txt") << [] {
            std::string text;
            for (int i = 0; i < 300; ++i)
                text += "Line " + std::to_string(i) + " of the notes that lie between the pictures.\n";
            return text;
        }();
        FCardFiles = Card::standard(FScratch / "notes.txt");
        ASSERT_TRUE(FCardFiles.make(FCard));
        FCardHash = sha256(FCard);
        ASSERT_FALSE(FCardHash.empty());
        fs::create_directories(FWork);
        fs::create_directories(FSaveFolder);
    }

    void TearDown() override
    {
        if (HasFailure())
            keepScreenshot();
        // A walk that failed under strace: the program is strace's child, which strace would
        // leave running when it is killed.
        if (FChild > 0)
            for (std::istringstream children(fileText(
                     "/proc/" + std::to_string(FChild) + "/task/" + std::to_string(FChild) + "/children"));
                 ;) {
                pid_t child = 0;
                if (!(children >> child))
                    break;
                ::kill(child, SIGKILL);
            }
        KN5WalkTest::TearDown();
    }

    size_t workFiles() const
    {
        size_t files = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(FWork, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            files += it->is_regular_file() ? 1 : 0;
        return files;
    }

    /// Pages 1 to 6 and Finish, the source chosen on page 2 by the step; the program runs under
    /// strace where that is installed. The dump of the save page at its end is kept.
    void recover(const std::function<void(Dump&)>& chooseSource, Dump& saved)
    {
        FTracing = std::system("command -v strace >/dev/null 2>&1") == 0;
        ScopedEnvironment temporary("TMPDIR", FWork);
        // A brand enables only its own types (the product's: raw, Exif JPEG); this one's pattern
        // is found in every type's name, so that the categories alone decide.
        writeSettings({ { "SelectedBrand", "Any" }, { "SaveDir", FSaveFolder } },
            { { "EnabledDataTypeCategories", 65535 } });
        makeSamplingProgramFolder(
            [](OEM::Group& root) { root.group("Settings/Brands").addValue("90 Any", OEM::Variant(".")); });
        std::vector<std::string> wrapper;
        // The leak check cannot run under ptrace: it would end the program with 1.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        ScopedEnvironment noLeakCheck("ASAN_OPTIONS",
            FTracing ? std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"
                     : std::string(sanitizer ? sanitizer : ""));
        if (FTracing)
            wrapper = { trimmed(output("command -v strace")), "-f", "--seccomp-bpf", "-e",
                "trace=openat,open", "-o", FTrace };
        Dump dump;
        FStarted = std::time(nullptr);
        FChild = start(false, wrapper);
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) {
            return d.find(CancelButtonId) && d.find(PageIds[0]);
        })) << fileText(FErrors);
        dismissTheWarning(dump);
        if (HasFatalFailure())
            return;
        walkToTheDevicePage(dump);
        chooseSource(dump);
        if (HasFatalFailure())
            return;
        // The review, the scan to its end, the save to its end.
        for (int page = 3; page <= 6; ++page) {
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return nextEnabledOn(d, PageIds[page - 1]); }, 0, 300))
                << "Next on page " << page - 1 << "\n"
                << fileText(FDump);
            checkPage(dump, page - 1);
            if (page == 4)
                FReview = dump;
            if (page == 5) {
                EXPECT_GT(workFiles(), 0u) << "the found files wait in work files under " << FWork;
            }
            if (page == 6)
                saved = dump;
            ASSERT_TRUE(click(dump.find(NextId)->FRect));
            ASSERT_TRUE(waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber))
                << "page " << page;
        }
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return nextEnabledOn(d, PageIds[6]); }));
        checkPage(dump, 6);
        ASSERT_TRUE(click(dump.find(NextId)->FRect)) << "Finish";
        EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
        FEnded = std::time(nullptr);
    }

    /// What the save folder, the work folder, the source and the save page say after the walk.
    void checkResults(const Dump& saved)
    {
        EXPECT_EQ(sha256(FCard), FCardHash) << "the source was changed";

        std::vector<fs::path> files;
        std::set<fs::path> runFolders;
        for (const auto& entry : fs::recursive_directory_iterator(FSaveFolder)) {
            if (!entry.is_regular_file())
                continue;
            files.push_back(entry.path());
            const fs::path category = entry.path().parent_path();
            runFolders.insert(category.parent_path());
            EXPECT_EQ(category.parent_path().parent_path(), fs::path(FSaveFolder)) << entry.path();
            EXPECT_EQ(CategoryFolders.count(category.filename()), 1u) << entry.path();
        }
        ASSERT_EQ(runFolders.size(), 1u) << "one folder for the run";
        // Named by the local time of the save, to the minute.
        std::set<std::string> minutes;
        for (std::time_t at = FStarted - 60; at <= FEnded + 60; at += 30) {
            char name[32];
            std::strftime(name, sizeof name, "%Y-%m-%d %H.%M", std::localtime(&at));
            minutes.insert(name);
        }
        EXPECT_EQ(minutes.count(runFolders.begin()->filename().string()), 1u) << *runFolders.begin();

        RecordProperty("SavedFiles", int(files.size()));
        std::map<std::string, fs::path> byHash;
        std::string listing;
        for (const fs::path& file : files) {
            byHash[sha256(file)] = file;
            listing += "\n  " + file.string() + " " + std::to_string(fs::file_size(file));
        }
        for (const Card::File& original : FCardFiles.FFiles) {
            if (original.FFolder.empty())
                continue;
            const auto found = byHash.find(sha256(original.FSource));
            EXPECT_NE(found, byHash.end())
                << original.FName << " (" << original.FSource << ", " << fs::file_size(original.FSource)
                << " bytes) is not saved whole; saved:" << listing;
            if (found != byHash.end()) {
                EXPECT_EQ(found->second.parent_path().filename(), original.FFolder) << original.FName;
            }
        }
        const std::map<fs::path, std::string> tagsOf = exiftoolReports(files);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            const std::string kind = trimmed(output("file -b " + shellWord(file)));
            EXPECT_TRUE(!kind.empty() && kind != "data") << kind;
            const std::string folder = file.parent_path().filename();
            if (folder == "Pictures") {
                EXPECT_TRUE(WXTesting::runQuietly("identify " + shellWord(file)));
            }
            if (folder == "Videos") {
                EXPECT_EQ(output("ffprobe -v error " + shellWord(file) + " 2>&1; echo $?"), "0\n");
            }
            const auto tags = tagsOf.find(file);
            ASSERT_NE(tags, tagsOf.end()) << "exiftool said nothing of it";
            EXPECT_FALSE(std::regex_search(tags->second, std::regex("(^|\n)Error"))) << tags->second;
        }

        EXPECT_EQ(workFiles(), 0u) << "work files are left";

        // One row per saved file, with its name and "saved", and the end status says as many.
        std::multiset<std::string> listed, onDisk;
        for (const Shown& row : rowsOf(saved, "ListRow", SaveListId)) {
            const size_t tab = row.FLabel.find("\\t");
            listed.insert(row.FLabel.substr(0, tab));
            EXPECT_EQ(row.FLabel.substr(tab + 2, row.FLabel.find("\\t", tab + 2) - tab - 2),
                englishText("PageSave.FileListStatusOK"))
                << row.FLabel;
        }
        for (const fs::path& file : files)
            onDisk.insert(file.filename());
        EXPECT_EQ(listed, onDisk);
        const std::string status
            = files.size() == 1 ? "The file is saved." : "All " + std::to_string(files.size()) + " files are saved.";
        bool shown = false;
        for (const Shown& window : saved.FWindows)
            shown = shown || (window.FLabel == status && window.FOnScreen);
        EXPECT_TRUE(shown) << "no \"" << status << "\" on the save page";
        const auto samples = readSamples(FProgramFolder + "/lng/lng.smp");
        const auto completed = samples.find("PageSave.LabelSaveStatusCompletedNoErrors");
        ASSERT_NE(completed, samples.end());
        ASSERT_FALSE(completed->second.empty());
        EXPECT_EQ(completed->second.back().at("FilesSaved"), std::to_string(files.size()));
    }

    /// Whether a text of the page reads so.
    static bool names(const Dump& dump, const std::string& text)
    {
        for (const Shown& window : dump.FWindows)
            if (window.FOnScreen && window.FLabel == text)
                return true;
        return false;
    }

    /// Every open of the path was for reading only; when it is the source, the program opened it.
    void checkOpens(const std::string& path, bool source)
    {
        if (!FTracing)
            return;
        int opens = 0;
        const std::vector<std::string> writing = writingOpens(FTrace, path, opens);
        RecordProperty("OpensOf" + fs::path(path).filename().string(), opens);
        if (source) {
            EXPECT_GT(opens, 0) << path << " was never opened";
        }
        EXPECT_TRUE(writing.empty()) << writing.front();
    }

    /// Types the keys (xdotool's names, apart by blanks) on the test display.
    static bool press(const std::string& keys) { return WXTesting::runQuietly("xdotool key " + keys); }

    /// The screen, kept under the name where KN_TEST_SCREENSHOTS names a folder: what the walk
    /// showed, for whoever reviews it.
    void shoot(const std::string& name)
    {
        const char* folder = std::getenv("KN_TEST_SCREENSHOTS");
        if (!folder || !*folder)
            return;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string file = std::string(test->test_suite_name()) + "." + test->name() + "." + name + ".png";
        std::replace(file.begin(), file.end(), '/', '_');
        const wxImage shot = WXTesting::screenshot();
        EXPECT_TRUE(shot.IsOk()
            && shot.SaveFile(wxString::FromUTF8((fs::path(folder) / file).string()), wxBITMAP_TYPE_PNG));
    }

    /// What Tab may stop at: the controls that act on a key or a click.
    static bool isControl(const Shown& window)
    {
        static const std::set<std::string> controls { "wxButton", "wxBitmapButton",
            "WXUtils::TransparentButton", "wxCheckBox", "wxRadioButton", "wxGrid", "wxListCtrl", "wxTextCtrl",
            "wxChoice", "wxComboBox", "wxHyperlinkCtrl", "wxGenericHyperlinkCtrl", "WXUtils::WXThumbnails",
            "wxToggleButton", "wxBitmapToggleButton", "wxListBox", "wxSpinCtrl", "WXUtils::LinkText" };
        return controls.count(window.FClass) != 0;
    }

    /// The window with the keyboard and the top-level window it lies in; none while the program
    /// has no keyboard.
    static std::pair<const Shown*, const Shown*> keyboard(const Dump& dump)
    {
        const Shown* top = nullptr;
        for (const Shown& window : dump.FWindows) {
            if (window.FDepth == 0)
                top = &window;
            if (window.FFocused)
                return { &window, top };
        }
        return { nullptr, nullptr };
    }

    /// Waits until a window of the top-level window of that id has the keyboard: a dialog has it
    /// when it opens.
    bool keyboardIn(Dump& dump, int top, int seconds = 20)
    {
        return waitForDump(dump, [top](const Dump& d) {
            const auto [focused, window] = keyboard(d);
            return focused && window->FId == top;
        }, 0, seconds);
    }

    /// Waits until the server gives the top-level window of that id the keys, which comes after
    /// the window list names its focus (under a window manager, after a dialog closes, at times
    /// seconds after on a loaded machine): a key typed before goes elsewhere.
    void serverKeysIn(const Dump& dump, int top)
    {
        if (const Shown* shown = dump.find(top); shown && !shown->FLabel.empty()) {
            const std::string window = windowId(wholeName(shown->FLabel), 20);
            ASSERT_TRUE(!window.empty() && WXTesting::pollUntil([&] { return serverHasKeys(window); }, 30))
                << "the server never gave " << top << " the keyboard";
        }
    }

    /// The keyboard's place after the key: a newer window list whose focus differs from the one
    /// before; empty when it did not move.
    std::string pressAndFollow(Dump& dump, const std::string& key)
    {
        const auto [before, top] = keyboard(dump);
        const std::string from = before ? describe(*before) : std::string();
        if (!press(key))
            return std::string();
        const bool moved = waitForDump(dump, [&](const Dump& d) {
            const Shown* now = keyboard(d).first;
            return now && describe(*now) != from;
        }, 0, 15);
        return moved ? describe(*keyboard(dump).first) : std::string();
    }

    /// Where the mark of the keyboard must show on the control: inside the chosen row of a list,
    /// clear of its edge, where a row merely drawn smaller would differ too; else anywhere on
    /// the control.
    static wxRect markArea(const Dump& dump, const Shown& control)
    {
        if (control.FClass == "wxGrid")
            for (const Shown& row : rowsOf(dump, "GridRow", control.FId))
                if (row.FEnabled && row.FOnScreen)
                    return wxRect(row.FRect).Deflate(3);
        return control.FRect;
    }

    /// Whether the two screens differ in the area by pixels that a user sees.
    static bool shownApart(const wxImage& one, const wxImage& other, const wxRect& area)
    {
        int seen = 0;
        for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
                seen += !WXTesting::near(WXTesting::pixel(one, x, y), WXTesting::pixel(other, x, y), 48);
        return seen >= 8;
    }

    /// Tab from the control with the keyboard round to it, then Shift+Tab likewise, in the
    /// top-level window of that id: every stop is a control that can act and shows that it has
    /// the keyboard (the screen differs where it lies, on a chosen row where it is a list, from
    /// the screen before), every shown and enabled control of the window is reached, each key
    /// moves the focus, and Shift+Tab meets the stops of Tab backwards. The keyboard is back
    /// where it was at the end.
    void walkTabs(Dump& dump, int top, const std::string& where)
    {
        SCOPED_TRACE(where);
        ASSERT_TRUE(keyboardIn(dump, top)) << "no window of " << top << " has the keyboard:\n" << fileText(FDump);
        // The keys go where the server has the keyboard, which a window just opened or given it
        // back gets after the list names its focus; once it has it, the window may still hand it
        // on (a dialog from its first stop to its button): a key sent before that ends would
        // pass for the hand-over's move. The place is the newest list's once the screen no
        // longer changes from one look to the next.
        serverKeysIn(dump, top);
        if (HasFatalFailure())
            return;
        wxImage last = WXTesting::screenshot();
        wxImage settled;
        (void)WXTesting::screenUntil(
            [&](const wxImage& shot) {
                const bool same = last.IsOk() && shot.GetSize() == last.GetSize()
                    && std::memcmp(shot.GetData(), last.GetData(), size_t(shot.GetWidth()) * shot.GetHeight() * 3) == 0;
                last = shot;
                return same;
            },
            settled);
        ASSERT_TRUE(readDump(FDump, dump) && keyboardIn(dump, top))
            << "no window of " << top << " has the keyboard:\n" << fileText(FDump);
        const std::string start = describe(*keyboard(dump).first);
        EXPECT_TRUE(isControl(*keyboard(dump).first)) << start << " has the keyboard, which is no control";
        // A window of one control keeps the keyboard there.
        int controls = 0;
        bool inWindow = false;
        for (const Shown& window : dump.FWindows) {
            if (window.FDepth == 0)
                inWindow = window.FId == top && window.FOnScreen;
            else if (inWindow && window.FOnScreen && window.FEnabled && isControl(window))
                ++controls;
        }
        if (controls <= 1)
            return;
        // The marks are looked at on the way forward, each stop against the screen before it.
        wxImage previous;
        const auto round = [&](const std::string& key, std::vector<std::string>& stops) {
            const bool marks = key == "Tab";
            if (marks)
                previous = WXTesting::screenshot();
            for (size_t step = 0; step < 40; ++step) {
                const std::string at = pressAndFollow(dump, key);
                ASSERT_FALSE(at.empty()) << key << " did not move the focus from "
                                         << (stops.empty() ? start : stops.back()) << ":\n" << fileText(FDump);
                const auto [focused, window] = keyboard(dump);
                ASSERT_EQ(window->FId, top) << key << " left the window for " << at;
                EXPECT_TRUE(isControl(*focused)) << key << " stopped at " << at << ", which is no control";
                if (marks) {
                    const wxRect area = markArea(dump, *focused);
                    wxImage now;
                    EXPECT_TRUE(WXTesting::screenUntil(
                        [&](const wxImage& shot) { return shownApart(shot, previous, area); }, now))
                        << at << " shows no mark of the keyboard at " << area.x << "," << area.y << " "
                        << area.width << "x" << area.height;
                    previous = now;
                }
                if (at == start)
                    return;
                stops.push_back(at);
            }
            FAIL() << key << " never came back to " << start;
        };
        std::vector<std::string> forward, backward;
        round("Tab", forward);
        if (HasFatalFailure())
            return;
        // Every control that can act, shown and enabled, is reached.
        std::set<std::string> reached(forward.begin(), forward.end());
        reached.insert(start);
        bool inTop = false;
        for (const Shown& window : dump.FWindows) {
            if (window.FDepth == 0)
                inTop = window.FId == top && window.FOnScreen;
            else if (inTop && window.FOnScreen && window.FEnabled && isControl(window))
                EXPECT_EQ(reached.count(describe(window)), 1u) << describe(window) << " is never reached by Tab from " << start;
        }
        round("shift+Tab", backward);
        if (HasFatalFailure())
            return;
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward) << "Shift+Tab does not meet the stops of Tab backwards from " << start;
    }

    /// Tab until the window of that id (or so described) has the keyboard.
    void tabTo(Dump& dump, int id, const std::string& described = std::string())
    {
        for (int step = 0; step < 40; ++step) {
            if (const Shown* focused = keyboard(dump).first;
                focused && (described.empty() ? focused->FId == id : describe(*focused) == described))
                return;
            ASSERT_FALSE(pressAndFollow(dump, "Tab").empty()) << "Tab did not move the focus:\n" << fileText(FDump);
        }
        FAIL() << "Tab never reached " << id << " " << described << ":\n" << fileText(FDump);
    }

    /// Space on the button of that id brings the message; Escape answers it with what changes
    /// nothing: the message goes, the page stays, and the button has the keyboard again.
    void escapeTheQuestion(Dump& dump, int button, int page)
    {
        tabTo(dump, button);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(press("space"));
        ASSERT_TRUE(keyboardIn(dump, MessageWindowId)) << "no message with the keyboard:\n" << fileText(FDump);
        const int seen = dump.FNumber;
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
            const Shown* focused = keyboard(d).first;
            return !d.find(MessageWindowId) && focused && focused->FId == button;
        }, seen, 20)) << "Escape did not answer the message:\n" << fileText(FDump);
        EXPECT_NE(dump.find(PageIds[page]), nullptr) << "Escape changed the page";
    }

    /// Opens the dialog by Space on the button of that id (Tab brings the keyboard there), walks
    /// its Tab order, closes it by Escape, and sees the keyboard back on the button; the
    /// screen is kept under the name once Tab has brought the keyboard to the control of that id.
    void walkDialog(Dump& dump, int button, int dialog, const std::string& name, int shotAt = 0)
    {
        tabTo(dump, button);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(press("space"));
        walkTabs(dump, dialog, name);
        if (HasFatalFailure())
            return;
        if (shotAt) {
            tabTo(dump, shotAt);
            shoot(name);
        }
        const int seen = dump.FNumber;
        ASSERT_TRUE(press("Escape"));
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
            const Shown* focused = keyboard(d).first;
            return !d.find(dialog) && focused && focused->FId == button;
        }, seen, 20)) << "Escape did not close " << name << " and give the keyboard back to its button:\n"
                      << fileText(FDump);
        serverKeysIn(dump, FrameId);
    }

    /// Types the key and waits (at most the seconds) for the page to be shown.
    bool goesOn(Dump& dump, const std::string& key, int page, int seconds = 60)
    {
        return press(key)
            && waitForDump(
                dump, [&](const Dump& d) { return d.find(PageIds[page]) != nullptr; }, dump.FNumber, seconds);
    }

    /// The row of the grid whose row is chosen; -1 for none.
    static int chosenRow(const Dump& dump, int grid)
    {
        const std::vector<Shown> rows = rowsOf(dump, "GridRow", grid);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].FEnabled)
                return int(i);
        return -1;
    }

    /// The walk of recover() by keys alone, as a user without a mouse makes it: Return on each
    /// page, the categories chosen on the first step by the arrows and Space, the brand and the
    /// drive (the loop device) by the arrows in their lists, from no row chosen in either.
    void recoverByKeys(const std::string& loop, Dump& saved)
    {
        ScopedEnvironment temporary("TMPDIR", FWork);
        writeSettings({ { "SaveDir", FSaveFolder } }, { { "EnabledDataTypeCategories", 0 } });
        makeSamplingProgramFolder(
            [](OEM::Group& root) { root.group("Settings/Brands").addValue("90 Any", OEM::Variant(".")); });
        Dump dump;
        FStarted = std::time(nullptr);
        // Where libburn starts no warning comes, whose answer would need no keys of the walk.
        FChild = start(true);
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return nextEnabledOn(d, PageIds[0]); })) << fileText(FErrors);
        ASSERT_EQ(dump.find(MessageWindowId), nullptr) << fileText(FDump);
        // The start picture stays for its two seconds; its hiding brings a newer list.
        const auto pictureShown = [](const Dump& d) {
            const Shown* picture = d.find(StartPictureId);
            return picture && picture->FOnScreen;
        };
        if (pictureShown(dump))
            (void)waitForDump(dump, [&](const Dump& d) { return !pictureShown(d); }, dump.FNumber, 10);
        // Without a window manager the keys would go to the window under the pointer.
        const wxPoint corner(wxGetDisplaySize().x - 2, wxGetDisplaySize().y - 2);
        ASSERT_FALSE(dump.find(FrameId)->FRect.Contains(corner));
        ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove " + std::to_string(corner.x) + " " + std::to_string(corner.y)));

        // Tab and Shift+Tab through the page, About and Options, each dialog closed by Escape.
        walkTabs(dump, FrameId, "welcome page");
        if (HasFatalFailure())
            return;
        walkDialog(dump, AboutButtonId, AboutWindowId, "about");
        if (HasFatalFailure())
            return;
        walkDialog(dump, OptionsButtonId, OptionsWindowId, "options");
        if (HasFatalFailure())
            return;
        tabTo(dump, NextId);
        if (HasFatalFailure())
            return;

        // A window that has just come up may not have the keyboard yet: the user presses again.
        if (!goesOn(dump, "Return", 1, 15)) {
            ASSERT_TRUE(goesOn(dump, "Return", 1)) << "Return on the welcome page";
        }

        // The first category has the keyboard: Space chooses it, Right goes to the next one.
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return !rowsOf(d, "GridRow", BrandGridId).empty(); }))
            << fileText(FDump);
        ASSERT_TRUE(keyboardIn(dump, FrameId));
        shoot("step1focus");
        walkTabs(dump, FrameId, "first step");
        if (HasFatalFailure())
            return;
        std::string keys;
        for (int id = ButtonImageId; id < ButtonImageId + 4; ++id)
            if (const Shown* button = dump.find(id); button && button->FOnScreen)
                keys += keys.empty() ? "space" : " Right space";
        ASSERT_FALSE(keys.empty());
        // Tab past the reassembly switch to the brands, where the first Down chooses the first.
        const Shown* fragmented = dump.find(CheckFragmentedId);
        keys += fragmented && fragmented->FOnScreen ? " Tab Tab Down" : " Tab Down";
        int seen = dump.FNumber;
        ASSERT_TRUE(press(keys));
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return chosenRow(d, BrandGridId) >= 0; }, seen, 30))
            << "no brand chosen by " << keys << ":\n" << fileText(FDump);
        EXPECT_EQ(chosenRow(dump, BrandGridId), 0) << "the first Down chose another brand";
        std::vector<Shown> brands = rowsOf(dump, "GridRow", BrandGridId);
        int any = -1;
        for (size_t i = 0; i < brands.size(); ++i)
            if (keyOf(brands[i]) == "Any")
                any = int(i);
        ASSERT_GT(any, 0) << fileText(FDump);
        keys.clear();
        for (int i = 0; i < any; ++i)
            keys += keys.empty() ? "Down" : " Down";
        seen = dump.FNumber;
        ASSERT_TRUE(press(keys));
        ASSERT_TRUE(waitForDump(
            dump, [&](const Dump& d) { return chosenRow(d, BrandGridId) == any && nextEnabledOn(d, PageIds[1]); },
            seen, 30))
            << "the brand chosen or Next enabled by the keys:\n" << fileText(FDump);
        checkPage(dump, 1);
        shoot("step1");
        ASSERT_TRUE(goesOn(dump, "Return", 2)) << "Return on the first step";

        // No drive chosen: the first Down chooses the first row, the arrows then the loop device's.
        const std::string key = "PD:virtual/block/" + fs::path(loop).filename().string();
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return rowOf(d, key) >= 0; })) << fileText(FDump);
        ASSERT_EQ(chosenRow(dump, DeviceGridId), -1) << fileText(FDump);
        seen = dump.FNumber;
        ASSERT_TRUE(press("Down"));
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return chosenRow(d, DeviceGridId) >= 0; }, seen, 30))
            << "Down chose no drive:\n" << fileText(FDump);
        EXPECT_EQ(chosenRow(dump, DeviceGridId), 0) << "the first Down chose another drive";
        const size_t limit = 2 * rowsOf(dump, "GridRow", DeviceGridId).size() + 10;
        for (size_t step = 0;; ++step) {
            ASSERT_LT(step, limit) << key << " is not chosen:\n" << fileText(FDump);
            const int target = rowOf(dump, key), chosen = chosenRow(dump, DeviceGridId);
            ASSERT_GE(target, 0) << key << " is no longer listed:\n" << fileText(FDump);
            if (chosen == target)
                break;
            seen = dump.FNumber;
            ASSERT_TRUE(press(chosen < target ? "Down" : "Up"));
            // Other programs' drives coming and going bring lists too.
            (void)waitForDump(dump, [&](const Dump& d) { return chosenRow(d, DeviceGridId) != chosen; }, seen, 20);
        }
        ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) { return nextEnabledOn(d, PageIds[2]); }, 0, 20));
        shoot("step2");
        walkTabs(dump, FrameId, "device page");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(goesOn(dump, "Return", 3)) << "Return on the device list";

        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return nextEnabledOn(d, PageIds[3]); }));
        walkTabs(dump, FrameId, "review page");
        if (HasFatalFailure())
            return;
        FReview = dump;
        ASSERT_TRUE(goesOn(dump, "Return", 4)) << "Return on the review page";

        // The scan to its end; the thumbnails have the keyboard: Right chooses the first file,
        // and Return goes on from there.
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return nextEnabledOn(d, PageIds[4]); }, 0, 300))
            << fileText(FDump);
        EXPECT_GT(workFiles(), 0u) << "the found files wait in work files under " << FWork;
        walkTabs(dump, FrameId, "searching page");
        if (HasFatalFailure())
            return;
        // Back asks whether to discard the results; Escape keeps them.
        const std::string thumbnails = describe(*keyboard(dump).first);
        escapeTheQuestion(dump, PreviousId, 4);
        if (HasFatalFailure())
            return;
        tabTo(dump, 0, thumbnails);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(press("Right"));
        shoot("searching");
        ASSERT_TRUE(goesOn(dump, "Return", 5)) << "Return on the searching page after Right in the thumbnails";

        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return nextEnabledOn(d, PageIds[5]); }, 0, 300))
            << fileText(FDump);
        saved = dump;
        walkTabs(dump, FrameId, "save page");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(goesOn(dump, "Return", 6)) << "Return on the save page";
        ASSERT_TRUE(waitForDump(dump, [](const Dump& d) { return nextEnabledOn(d, PageIds[6]); }));
        walkTabs(dump, FrameId, "done page");
        if (HasFatalFailure())
            return;
        walkDialog(dump, BurnButtonId, BurnWindowId, "burn", BurnCancelId);
        if (HasFatalFailure())
            return;
        tabTo(dump, NextId);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(press("Return")) << "Finish";
        EXPECT_EQ(exitCode(FChild), 0) << fileText(FErrors);
        FEnded = std::time(nullptr);
    }
};

} // namespace

TEST_P(KN5RecoveryWalkTest, RecoversTheCardFromAnImageFileOpenedThroughTheChooser)
{
    Dump saved;
    recover(
        [&](Dump& dump) {
            ASSERT_NE(dump.find(OpenFileId), nullptr);
            const std::string chooser = openChooser(dump, OpenFileId, "^Open an image file$");
            ASSERT_FALSE(chooser.empty());
            ASSERT_TRUE(choosePath(chooser, FCard));
            // The file opened is chosen and brought into view, wherever the drives put its row.
            ASSERT_TRUE(waitForDump(dump, [&](const Dump& d) {
                const int row = rowOf(d, FCard);
                return row >= 0 && rowsOf(d, "GridRow", DeviceGridId)[size_t(row)].FEnabled
                    && rowsOf(d, "GridRow", DeviceGridId)[size_t(row)].FOnScreen && nextEnabledOn(d, PageIds[2]);
            })) << fileText(FDump);
        },
        saved);
    if (HasFatalFailure())
        return;
    checkResults(saved);
    checkOpens(FCard, true);
    EXPECT_TRUE(names(FReview, "Image file " + FCard)) << "the review page names the source";
}

TEST_P(KN5RecoveryWalkTest, RecoversTheCardFromAReadOnlyLoopDeviceChosenInTheList)
{
    if (const std::string why = missing({ "losetup" }); !why.empty())
        GTEST_SKIP() << why;
    const std::string loop = attach(FCard, "-r");
    ASSERT_FALSE(loop.empty());
    Dump saved;
    recover(
        [&](Dump& dump) {
            chooseRow(dump, "PD:virtual/block/" + fs::path(loop).filename().string(),
                [](const Dump& d) { return nextEnabledOn(d, PageIds[2]); });
        },
        saved);
    if (HasFatalFailure())
        return;
    checkResults(saved);
    checkOpens(loop, true);
    checkOpens(FCard, false);
    EXPECT_TRUE(names(FReview, "Drive " + loop)) << "the review page names the source";
}

// The same recovery by keys alone: Return on every page, the categories chosen on the first step
// by the arrows and Space, the brand and the drive by the arrows from no row chosen (the first
// Down chooses the first row), Return on the searching page after Right in the thumbnails.
TEST_P(KN5RecoveryWalkTest, RecoversTheCardByKeysAlone)
{
    if (const std::string why = missing({ "losetup" }); !why.empty())
        GTEST_SKIP() << why;
    const std::string loop = attach(FCard, "-r");
    ASSERT_FALSE(loop.empty());
    Dump saved;
    recoverByKeys(loop, saved);
    if (HasFatalFailure())
        return;
    checkResults(saved);
    EXPECT_TRUE(names(FReview, "Drive " + loop)) << "the review page names the source";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KN5WalkTest, testing::Bool(), windowManagerName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, KN5RecoveryWalkTest, testing::Bool(), windowManagerName);
