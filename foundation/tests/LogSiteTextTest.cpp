// Function texts of log sites, cut out of g++'s __PRETTY_FUNCTION__ spellings.
#include "foundation/src/Log/SiteText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds one spelling to the writer and collects the text it emits character by character, so the
// table can compare whole strings.
std::string functionText(std::string_view pretty)
{
    std::string text;
    Log::Internal::writeFunctionName(pretty, [&](char c) { text += c; });
    // The length is computed by a separate function and must agree with what the writer emits:
    // "int main()" has to give 4 both ways. A mismatch is recorded without stopping, so the text
    // is still returned and compared.
    EXPECT_EQ(text.size(), Log::Internal::functionNameLength(pretty));
    return text;
}

// Rows are filled by position, the g++ spelling first and the wanted text second.
struct SiteCase {
    const char* pretty;
    const char* expected;
};

// clang-format off
const SiteCase SiteCases[] = {
    { "void KNApp::ScanThread::handleFileRecoverableEvent(int)", "KNApp::ScanThread::handleFileRecoverableEvent" },
    { "A::B::B()", "A::B::B" },                                     // constructor: no return type
    { "A::B::~B()", "A::B::~B" },
    { "static int A::B::s()", "A::B::s" },
    { "virtual void A::B::g() const", "A::B::g" },
    { "void A::B::f(T) [with T = int]", "A::B::f" },
    { "void D<T>::k() [with T = int]", "D<T>::k" },
    { "A::B::g() const::<lambda()>", "A::B::g" },                   // a lambda speaks for its function
    { "A::B::g()::<lambda(int)>::<lambda()>", "A::B::g" },
    { "A::B::operator bool() const", "A::B::operator bool" },
    { "bool A::B::operator<(const A::B&) const", "A::B::operator<" },
    { "bool A::B::operator()(int)", "A::B::operator()" },
    { "A::B& A::B::operator=(const A::B&)", "A::B::operator=" },
    { "void* operator new(std::size_t)", "operator new" },
    { "void (* A::B::fp())(int)", "A::B::fp" },                     // returns a function pointer
    { "void A::f(void (*)(int))", "A::f" },
    { "std::map<int, std::vector<int> > A::m()", "A::m" },
    { "std::function<void(int)> A::cb()", "A::cb" },
    { "const std::string& A::name() const", "A::name" },
    { "int main()", "main" },
    { "void {anonymous}::helper()", "`anonymous-namespace'::helper" },
    { "bool Utils::{anonymous}::CPPTypeName::closeCurrentToken()",
      "Utils::`anonymous-namespace'::CPPTypeName::closeCurrentToken" },
    { "top level", "top level" },                                   // nothing to cut: kept whole
};
// clang-format on

TEST(LogSiteTextTest, FunctionTextIsTheQualifiedName)
{
    // The comparison is by content because the left side is a std::string. A failing row prints
    // its spelling and the loop goes on to the rest.
    for (const SiteCase& site : SiteCases)
        EXPECT_EQ(functionText(site.pretty), site.expected) << site.pretty;
}

namespace Probe {
    // Nested in the unnamed namespace, which is why the expected texts below start with
    // `anonymous-namespace'.
    struct Widget {
        const char* name() const { return KN_LOG_FUNCTION; }
        // For generic(1) T is int, so g++ appends "[with T = int]" to the spelling, and that tail
        // must be cut along with the parameter list.
        template <class T> const char* generic(T) const { return KN_LOG_FUNCTION; }
    };
} // namespace Probe

TEST(LogSiteTextTest, MacroGivesStaticTextOfTheEnclosingFunction)
{
    const Probe::Widget widget;
    // EXPECT_STREQ compares characters, while the EXPECT_EQ on two name() calls further down
    // compares addresses.
    EXPECT_STREQ(widget.name(), "`anonymous-namespace'::Probe::Widget::name");
    EXPECT_STREQ(widget.generic(1), "`anonymous-namespace'::Probe::Widget::generic");
    // One static text per site: the pointer does not change from call to call.
    EXPECT_EQ(widget.name(), widget.name());
    // The expected text has no directories and is this file's own name, so renaming the file means
    // changing it here.
    EXPECT_STREQ(KN_LOG_FILE, "LogSiteTextTest.cpp");
}

} // namespace
