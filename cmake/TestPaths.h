#pragma once

// Forced into every test source by kn_tests. The paths a test reads (its component's data, the
// source root, programs of the build) live in one generated file of each test program, not in
// the compiler's command line of every test source: a checkout in another folder then reuses
// the cached objects of the tests.

namespace KnTestPaths {

// The path recorded under name by kn_tests or kn_test_paths; ends the program on an unknown name.
const char* find(const char* name);

} // namespace KnTestPaths

#define KN_TEST_PATH(name) (::KnTestPaths::find(#name))
#define TEST_DATA_DIR KN_TEST_PATH(TEST_DATA_DIR)
#define TEST_SOURCE_ROOT KN_TEST_PATH(TEST_SOURCE_ROOT)
