// Test support: runs a check with permission bits in force even when the tests run as root
// (as in CI), so that access-denied paths are tested there too.
#pragma once

#include <functional>
#include <string>

namespace LinuxTest {

/// Runs body directly when this process is not root. As root, hands folder and all it holds
/// to the user nobody and runs body in a forked child that has dropped to that user; a failure
/// or a skip in the child becomes one of the calling test.
void runUnprivileged(const std::string& folder, const std::function<void()>& body);

} // namespace LinuxTest
