// Names read from damaged media become one path component that stays in its folder.
#include "foundation/src/Files/SafeFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string Name;
    std::string Expected;
};

} // namespace

TEST(SafeFileNameTest, HostileNamesBecomeOneHarmlessComponent)
{
    const Case cases[] {
        { "IMG_0001.JPG", "IMG_0001.JPG" },
        { "Überweisung ß €.pdf", "Überweisung ß €.pdf" },
        { "", "_" },
        { ".", "_" },
        { "..", "__" },
        { "...", "..." },
        { "../../etc/passwd", ".._.._etc_passwd" },
        { "a\\b", "a_b" },
        { std::string("a\0b", 3), "a_b" },
        { "line\nbreak\x7f", "line_break_" },
        { "-rf", "_rf" },
        { "--", "_-" },
        { "\xE5MG_0001.JPG", "_MG_0001.JPG" },
        { "bad\xC0\xAF.txt", "bad__.txt" },   // an overlong '/'
        { "\xED\xA0\x80x", "___x" },          // a surrogate
        { "cut\xE2\x82", "cut__" },            // a sequence cut short
        { ".hidden", ".hidden" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Files::safeFileName(c.Name), c.Expected) << c.Name;
}

TEST(SafeFileNameTest, LongNamesKeepTheirExtensionAndWholeCharacters)
{
    const std::string longBase(300, 'a');
    const std::string kept = Files::safeFileName(longBase + ".jpeg");
    EXPECT_EQ(kept.size(), 255u);
    EXPECT_EQ(kept.substr(250), ".jpeg");

    // Two-byte characters: the cut never splits one.
    std::string umlauts;
    for (int i = 0; i < 200; ++i)
        umlauts += "\xC3\xA4";
    const std::string cut = Files::safeFileName(umlauts + ".txt");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    EXPECT_EQ(Files::safeFileName(cut), cut) << "the result is valid UTF-8";

    // An extension too long to keep is cut like the rest.
    const std::string noExtension = Files::safeFileName("x." + std::string(400, 'e'));
    EXPECT_EQ(noExtension.size(), 255u);
}
