// The main of every test program. CTest runs one process a suite (cmake/TestSuites.cmake); a
// suite whose every test skipped answers SkippedExitCode, so that CTest counts it as skipped.
#include <gtest/gtest.h>

namespace {

constexpr int SkippedExitCode = 77;

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return SkippedExitCode;
    return result;
}
