// Utils::Linux::SpawnSetup.
#include "foundation/linux/src/SpawnSetup.h"

#include <csignal>
#include <unistd.h>

using namespace Utils::Linux;

SpawnSetup::SpawnSetup(bool ownGroup)
{
    posix_spawnattr_init(&FAttributes);
    posix_spawn_file_actions_init(&FActions);
    // The attributes set below take effect only if their flag is passed to setflags at the end.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group whose id is the child's own process id.
        posix_spawnattr_setpgroup(&FAttributes, 0);
    }
    sigset_t signals;
    sigemptyset(&signals);
    // The set is copied here while still empty. Adding SIGPIPE before this call would start the
    // child with that signal blocked.
    posix_spawnattr_setsigmask(&FAttributes, &signals);
    // A caller that ignores SIGPIPE would pass that on to the child.
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&FAttributes, &signals);
    posix_spawnattr_setflags(&FAttributes, flags);
}

SpawnSetup::~SpawnSetup()
{
    posix_spawn_file_actions_destroy(&FActions);
    posix_spawnattr_destroy(&FAttributes);
}

// The first failure is kept in FError, later actions are then skipped, and spawn reports it
// without starting anything. The child carries out the actions in the order they were added.
void SpawnSetup::duplicate(int source, int target)
{
    if (FError == 0)
        FError = posix_spawn_file_actions_adddup2(&FActions, source, target);
}

void SpawnSetup::changeDirectory(const std::string& folder)
{
    if (FError == 0)
        FError = posix_spawn_file_actions_addchdir_np(&FActions, folder.c_str());
}

// pid is written only on success. The argument vectors borrow the callers' strings, which
// therefore have to stay unchanged until the call returns.
int SpawnSetup::spawn(const std::string& program, const std::vector<std::string>& arguments, bool search,
    int& pid, const std::vector<std::string>* environment)
{
    if (FError != 0)
        return FError;
    std::vector<char*> argv;
    // Two more than the arguments: the program's name in front and the closing null pointer.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) {
        envp.reserve(environment->size() + 1);
        for (const std::string& entry : *environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    // A given but empty environment is not the same as none: the child then starts with no
    // variables at all instead of the caller's.
    char** const childEnvironment = environment != nullptr ? envp.data() : environ;
    pid_t child = 0;
    // Both functions return the error number itself instead of setting errno, so result can be
    // handed on as it is.
    const int result = search
        ? posix_spawnp(&child, program.c_str(), &FActions, &FAttributes, argv.data(), childEnvironment)
        : posix_spawn(&child, program.c_str(), &FActions, &FAttributes, argv.data(), childEnvironment);
    if (result == 0)
        pid = child;
    return result;
}
