// Host names, IP addresses and port numbers.
#include "foundation/src/Utils/Validation.h"

#include <gtest/gtest.h>

// g++ 12 reports a false maybe-uninitialized inside <regex> when optimising with sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <string>

TEST(ValidationTest, HostNames)
{
    struct Case {
        std::string_view text;
        bool dotted;
        bool valid;
    };
    // clang-format off
    const Case cases[] = {
        { "example.", true, true },
        { "example.com", true, true },
        { "a-1.b2.", true, true },
        { "192.168.1.1", true, false }, // the last part must be letters
        { "example", true, false }, // needs a point
        { "-bad.", true, false },
        { ".", true, false },
        { "localhost", false, true },
        { "my-host", false, true },
        { "1host", false, true },
        { "host.example", false, true },
        { "host.ex-ample", false, true },
        { "host.example2", false, false }, // no digits after the first point
        { "host.", false, false },
        { "a..b", false, false },
        { "", false, false },
        { "bad_host", false, false },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::isHostName(c.text, c.dotted), c.valid) << '"' << c.text << "\" dotted=" << c.dotted;
}

TEST(ValidationTest, PlainHostNameAcceptsWhatTheNestedPatternAccepts)
{
    // Every text of up to six characters over an alphabet that exercises each part of the
    // pattern, against the nested form (fast enough on texts this short).
    const std::regex nested(
        "^(([a-zA-Z0-9][a-zA-Z0-9\\-]*)){1,}([.][a-zA-Z][a-zA-Z\\-]*)*$", std::regex::ECMAScript);
    const std::string alphabet = "a1-._";
    std::string text;
    int checked = 0;
    auto visit = [&](auto& self, size_t length) -> void {
        if (text.size() == length) {
            ASSERT_EQ(Utils::isHostName(text, false), std::regex_match(text, nested)) << '"' << text << '"';
            ++checked;
            return;
        }
        for (char c : alphabet) {
            text.push_back(c);
            self(self, length);
            text.pop_back();
        }
    };
    for (size_t length = 0; length <= 6; ++length)
        visit(visit, length);
    EXPECT_EQ(checked, 19531);
}

TEST(ValidationTest, LongHostNamesAnswerWithoutHangingOrCrashing)
{
    // The nested pattern needs hours for the first text; the second exhausts the regex
    // engine's stack.
    EXPECT_FALSE(Utils::isHostName(std::string(60, 'a') + "!", false));
    EXPECT_FALSE(Utils::isHostName(std::string(200000, 'a') + ".com", true));
    EXPECT_TRUE(Utils::isHostName(std::string(Utils::MaxHostNameLength - 4, 'a') + ".com", true));
    EXPECT_FALSE(Utils::isHostName(std::string(Utils::MaxHostNameLength - 3, 'a') + ".com", true));
}

TEST(ValidationTest, IPAddresses)
{
    struct Case {
        std::string_view text;
        bool ipv4;
        bool ipv6;
        bool valid;
    };
    // clang-format off
    const Case cases[] = {
        { "192.168.1.1", true, false, true },
        { "0.0.0.0", true, false, true },
        { "255.255.255.255", true, false, true },
        { "192.168.1.300", true, false, false },
        { "1..2.3.4", true, false, true }, // runs of points count as one
        { " 1.+2.3.4", true, false, true }, // strtol: leading blanks and a sign
        { "1.2.3.-1", true, false, false }, // negative, taken as unsigned
        { "1.2.3.4 ", true, false, false }, // the number must take the whole token
        { "1.2.3", true, false, false },
        { "1.2.3.4.5", true, false, false },
        { "1.2.3.0x1", true, false, false },
        { "1.2.3.99999999999999999999", true, false, false },
        { "1.2.3.4", false, true, false },
        { "fe80:0:0:0:0:0:0:1", false, true, true },
        { "FFFF:abcd:0:0:0:0:0:1", false, true, true },
        { "fe80::1", false, true, false }, // no shorthand
        { "fe80:0:0:0:0:0:0:12345", false, true, false },
        { "fe80:0:0:0:0:0:0:g", false, true, false },
        { "fe80:0:0:0:0:0:0:1", true, false, false },
        { "1.2.3.4", true, true, true },
        { "fe80:0:0:0:0:0:0:1", true, true, true },
        { "", true, true, false },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::isIPAddress(c.text, c.ipv4, c.ipv6), c.valid)
            << '"' << c.text << "\" v4=" << c.ipv4 << " v6=" << c.ipv6;
}

TEST(ValidationTest, Ports)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    // clang-format off
    const Case cases[] = {
        { "1", true },
        { "65535", true },
        { " 80", true },
        { "80\t", true },
        { "0", false },
        { "65536", false },
        { "99999999999999999999999", false },
        { "", false },
        { " \t", false },
        { "80a", false },
        { "8 0", false },
        { "+80", false },
        { "-1", false },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::isPort(c.text), c.valid) << '"' << c.text << '"';
}
