// The main of every test program. CTest runs one process a suite (cmake/TestSuites.cmake); a
// suite whose every test skipped answers SkippedExitCode, so that CTest counts it as skipped.
// Every process a test starts writes its sanitizer reports into a file of its own
// (foundation/linux/tests/SanitizerReports.h): a report found after a test fails that test, whatever
// the exit statuses it checked, and shows whole in its output.
#include "foundation/linux/tests/SanitizerReports.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int SkippedExitCode = 77;

class ReportsAfterEachTest : public testing::EmptyTestEventListener {
    // Before the result is printed: the listeners hear of a test's end in reverse order.
    void OnTestEnd(const testing::TestInfo&) override
    {
        EXPECT_TRUE(SanitizerReports::none()) << "(found after the test)";
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SanitizerReports::setUp();
    testing::UnitTest::GetInstance()->listeners().Append(new ReportsAfterEachTest);
    int result = RUN_ALL_TESTS();
    // A child that ended after the last test.
    if (const testing::AssertionResult late = SanitizerReports::none(); !late) {
        std::fprintf(stderr, "%s\n", late.message());
        result = 1;
    }
    SanitizerReports::tearDown();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return SkippedExitCode;
    return result;
}
