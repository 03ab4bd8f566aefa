// The programs' built OEM files: every key of the key list with its type, the values that
// must hold for a safe product (fault injection off, a settings key deep enough to be saved,
// a hidden scratch folder of one name), pictures that identify reads, and rules that compile.
#include "application/src/OEM/File.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/Regex.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace {

// A file that can't be opened gives an empty string and no error here, so callers notice it
// through their own checks, such as the minimum count of keys. Binary mode keeps each byte as
// stored, which the built OEM files need.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Product {
    std::string name;
    std::string data;
    OEM::File file;
    // Only "KN5" selects the KN5 file; every other name gets the TSL file. The stream runs over
    // the memory of data, so data has to be filled before the body starts, which the initializer
    // list does.
    explicit Product(const std::string& program)
        : name(program)
        , data(fileText(program == "KN5" ? KN5_OEM_FILE : TSL_OEM_FILE))
    {
        Utils::PointerRandomAccessStream stream(data.data(), data.size());
        loaded = file.read(stream);
    }
    // This default is applied before the constructor's body runs, although it is declared below
    // it, so the result of read() is not overwritten. Tests assert it before they touch the tree.
    bool loaded = false;
};

struct Key {
    std::string program;
    std::string path;
    std::string type;
    bool required;
};

// Turns the tab-separated key list into rows. An unreadable list gives an empty vector, which the
// caller has to reject itself.
std::vector<Key> keyList()
{
    std::vector<Key> keys;
    std::istringstream lines(fileText(std::string(OEM_SOURCE_DIR) + "/keys.tsv"));
    std::string line;
    bool header = true;
    while (std::getline(lines, line)) {
        // Skipped before the header test, so that notes and blank lines may stand above the header
        // without being taken for it.
        if (line.empty() || line.starts_with('#'))
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        Key key;
        std::string required;
        std::getline(fields, key.program, '\t');
        std::getline(fields, key.path, '\t');
        std::getline(fields, key.type, '\t');
        std::getline(fields, required, '\t');
        // A row with too few columns leaves this field empty and fails here with the whole line as
        // message. The failure isn't fatal: the row is still added, as not required, and the
        // remaining rows are read.
        EXPECT_TRUE(required == "required" || required == "optional") << line;
        key.required = required == "required";
        keys.push_back(key);
    }
    return keys;
}

// Visits a group's own values first and then goes down into its subgroups in index order. The
// visitor also gets the group that holds the value, so that it can build the full path of what it
// found.
void forEachValue(const OEM::Group& group, const std::function<void(const OEM::Group&, const OEM::Value&)>& visit)
{
    for (int32_t i = 0; i < group.valueCount(); ++i)
        visit(group, group.valueAt(i));
    for (int32_t i = 0; i < group.groupCount(); ++i)
        forEachValue(group.groupAt(i), visit);
}

} // namespace

TEST(OEMProductFilesTest, EveryListedKeyIsThereWithItsType)
{
    const auto keys = keyList();
    // Without this minimum, an empty or unreadable list would leave the loops below with nothing
    // to check and the test would pass.
    ASSERT_GT(keys.size(), 50u);
    for (const char* program : { "KN5", "TSL" }) {
        Product product(program);
        ASSERT_TRUE(product.loaded) << program;
        const OEM::Group& root = product.file.root();
        size_t listed = 0;
        for (const auto& key : keys) {
            if (key.program != program)
                continue;
            ++listed;
            SCOPED_TRACE(key.program + " " + key.path);
            // A group has no content type to compare, so its presence is all that is checked.
            if (key.type == "group") {
                EXPECT_TRUE(root.hasGroup(key.path));
                continue;
            }
            // Fatal on purpose: value() throws for a missing path, so the type check on the next
            // line can only run once the value is known to exist.
            ASSERT_TRUE(root.hasValue(key.path));
            EXPECT_EQ(OEM::typeName(root.value(key.path).content().type()), key.type);
        }
        // Rows of another program are skipped silently, so a misspelt program column would drop
        // keys unnoticed; this count catches a program that lost nearly all of its rows.
        EXPECT_GT(listed, 10u) << program;
    }
}

TEST(OEMProductFilesTest, ValuesThatKeepTheProductSafe)
{
    for (const char* program : { "KN5", "TSL" }) {
        SCOPED_TRACE(program);
        Product product(program);
        ASSERT_TRUE(product.loaded);
        const OEM::Group& root = product.file.root();

        // The settings key: a user key of three levels, so that its save is allowed.
        const std::string key = root.value("Settings/RegistryPath").content().asString();
        std::vector<std::string> levels;
        std::string level;
        // The added backslash closes the last level, which would otherwise never be pushed.
        // "HKCU\Software\Maker\Product" thus gives four levels: the hive and three below it. A
        // doubled or trailing separator gives an empty level, which fails below.
        for (const char c : key + "\\") {
            if (c == '\\' || c == '/') {
                EXPECT_FALSE(level.empty() || level == "." || level == "..") << key;
                levels.push_back(level);
                level.clear();
            } else {
                level += c;
            }
        }
        // Has to be fatal, since the checks that follow index up to levels[3].
        ASSERT_EQ(levels.size(), 4u) << key;
        EXPECT_EQ(levels[0], "HKCU");
        EXPECT_EQ(levels[1], "Software");
        EXPECT_EQ(levels[3], program);

        if (std::string(program) == "KN5") {
            EXPECT_FALSE(root.value("Settings/PretendSaveErrors").content().asBool());
            EXPECT_FALSE(root.value("Settings/PretendScratchErrors").content().asBool());
            const std::string scratch = root.value("Settings/ScratchDir").content().asString();
            // The length test rules out "." and an empty name, the last comparison rules out "..",
            // so the name can't stand for the current or the parent folder. The next check forbids
            // separators, which leaves one plain name.
            EXPECT_TRUE(scratch.size() > 1 && scratch.starts_with('.') && scratch != "..") << scratch;
            EXPECT_EQ(scratch.find_first_of("/\\"), std::string::npos) << scratch;
        }
    }
}

TEST(OEMProductFilesTest, PicturesAreReadByIdentify)
{
    ScratchFolder scratch;
    // Every picture written out, then read by one identify run: its start costs more than a
    // picture. Each picture's line is found by its file name.
    std::vector<std::pair<std::string, std::string>> pictures; // where it is kept, its file
    for (const char* program : { "KN5", "TSL" }) {
        Product product(program);
        ASSERT_TRUE(product.loaded);
        // A fatal assertion inside this lambda leaves only the lambda. An empty blob is therefore
        // reported, gets no file and no entry in pictures, and the walk goes on with the next
        // value.
        forEachValue(product.file.root(), [&](const OEM::Group& group, const OEM::Value& value) {
            if (value.content().type() != OEM::vtBlob)
                return;
            SCOPED_TRACE(group.path() + "/" + value.name());
            ASSERT_GT(value.content().blobSize(), 0u);
            // The number comes from the count so far, which runs on across both programs, so a
            // picture of TSL can't overwrite one of KN5.
            const std::string path = scratch / ("picture" + std::to_string(pictures.size() + 1));
            // The stream is a temporary, closed at the end of this statement; the bytes are thus
            // on disk before identify is started.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(value.content().blobData()), value.content().blobSize());
            pictures.emplace_back(std::string(program) + ": " + group.path() + "/" + value.name(), path);
        });
    }
    // The doubled backslash leaves \n for identify to expand into a line end, one for each
    // picture. The bar separates the file name from the format and size, which themselves contain
    // spaces.
    std::string command = "identify -format '%i|%m %w %h\\n'";
    for (const auto& [name, path] : pictures)
        command += " '" + path + "'";
    std::string text;
    // Error output is merged into the same pipe, so that the failure messages below can show why
    // identify rejected a file.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, count);
    const int status = pclose(pipe);
    // Not fatal, because one bad picture can make the whole run fail; the loop below then names
    // the pictures concerned.
    EXPECT_EQ(status, 0) << text;
    // What identify said of each file: the text after its name on its first line.
    std::map<std::string, std::string> said;
    std::istringstream lines(text);
    // A line such as "/tmp/picture1|PNG 16 16" is stored as "PNG 16 16" under "/tmp/picture1".
    // Lines without a bar, such as most warnings, are passed over, and emplace keeps the first
    // entry if a file is reported more than once.
    for (std::string line; std::getline(lines, line);)
        if (const size_t bar = line.find('|'); bar != std::string::npos)
            said.emplace(line.substr(0, bar), line.substr(bar + 1));
    for (const auto& [name, path] : pictures) {
        SCOPED_TRACE(name);
        const auto found = said.find(path);
        if (found == said.end()) {
            ADD_FAILURE() << "identify did not read " << path << ":\n" << text;
            continue;
        }
        // The space after PNG makes the match cover the whole format name, not just its beginning.
        EXPECT_TRUE(found->second.starts_with("PNG ")) << found->second;
    }
    EXPECT_GT(pictures.size(), 10u);
}

TEST(OEMProductFilesTest, IconRulesAndBrandPatternsCompile)
{
    for (const char* program : { "TSL", "KN5" }) {
        SCOPED_TRACE(program);
        Product product(program);
        ASSERT_TRUE(product.loaded);
        const OEM::Group& icons = product.file.root().group("UI/Config/DeviceList/Icons");
        // Besides ruling out an empty list, this protects the access to the last icon after the
        // loop, whose index would be -1 for no groups.
        ASSERT_GT(icons.groupCount(), 0);
        for (int32_t i = 0; i < icons.groupCount(); ++i) {
            const OEM::Group& icon = icons.groupAt(i);
            SCOPED_TRACE(icon.name());
            EXPECT_EQ(icon.value("Image").content().type(), OEM::vtBlob);
            for (int32_t v = 0; v < icon.valueCount(); ++v) {
                // The string values of an icon are its rules; the picture is a blob and is skipped
                // here.
                const auto& rule = icon.valueAt(v).content();
                if (rule.type() != OEM::vtString)
                    continue;
                Utils::Regex regex;
                EXPECT_TRUE(regex.compile(rule.asString(), false, true)) << rule.asString();
            }
            // TSL tries its icons in the byte order of their names.
            if (std::string(program) == "TSL" && i > 0) {
                // Strictly less, so two neighbours of the same name fail too. Byte order is not
                // number order: "10" comes before "9", so numbered names need leading zeros to be
                // tried in sequence.
                EXPECT_LT(icons.groupAt(i - 1).name(), icon.name());
            }
        }
        // The last entry has no rules: every device gets an icon.
        EXPECT_EQ(icons.groupAt(icons.groupCount() - 1).valueCount(), 1);
    }
    Product product("KN5");
    ASSERT_TRUE(product.loaded);

    const OEM::Group& brands = product.file.root().group("Settings/Brands");
    for (int32_t i = 0; i < brands.valueCount(); ++i) {
        // The added semicolon closes the last pattern, so the loop needs no extra step after its
        // end. "ab,c" becomes "ab,c;" and gives the patterns "ab" and "c".
        std::string patterns = brands.valueAt(i).content().asString() + ";";
        std::string pattern;
        for (const char c : patterns) {
            if (c != ';' && c != ',') {
                pattern += c;
                continue;
            }
            Utils::Regex regex;
            // An empty pattern fails without being compiled. That covers an empty value, two
            // separators in a row and a value that already ends with a separator.
            EXPECT_TRUE(!pattern.empty() && regex.compile(pattern, false, true)) << brands.valueAt(i).name();
            pattern.clear();
        }
    }
}
