// Utils::Linux::SpawnSetup: the attributes and file actions of one posix_spawn call, set so
// that nothing of the caller's process changes while a child starts.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace Utils::Linux {

class SpawnSetup {
public:
    /// The child gets the default action for SIGPIPE and an empty signal mask; with
    /// ownGroup it leads a process group of its own, so that it can be killed with what it
    /// starts.
    explicit SpawnSetup(bool ownGroup);
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    /// The child's descriptor target becomes a copy of source.
    void duplicate(int source, int target);
    /// The child starts in the folder; a folder that cannot be entered fails the spawn.
    void changeDirectory(const std::string& folder);

    /// Starts program with arguments (argument 0 is the program) and the caller's
    /// environment, or exactly the "NAME=value" entries of environment when it is given;
    /// search looks the program up in PATH when it holds no '/'. Answers 0 and the process
    /// id, or the errno value of the failure.
    int spawn(const std::string& program, const std::vector<std::string>& arguments, bool search, int& pid,
        const std::vector<std::string>* environment = nullptr);

private:
    posix_spawnattr_t FAttributes;
    posix_spawn_file_actions_t FActions;
    int FError = 0;
};

} // namespace Utils::Linux
