// Test helper: sha256sum's answer for a byte range, for the large hashes that the unoptimised
// test code would take seconds over.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestHash {

/// sha256sum's answer for the bytes, fed through a pipe; empty where it cannot run.
inline std::string sha256sum(const uint8_t* data, size_t length)
{
    // The bytes go through a socket, whose sends can be told not to raise SIGPIPE.
    int input[2], output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return std::string();
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return std::string();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "sha256sum";
    char* argv[] = { program, nullptr };
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    // sha256sum answers only after the end of its input: all is written before anything is read.
    bool written = started;
    for (size_t at = 0; written && at < length;) {
        const ssize_t wrote = ::send(input[1], data + at, length - at, MSG_NOSIGNAL);
        if (wrote > 0)
            at += size_t(wrote);
        else if (wrote < 0 && errno != EINTR)
            written = false;
    }
    ::close(input[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            answer.append(buffer, size_t(got));
        else if (errno != EINTR)
            break;
    ::close(output[0]);
    int status = -1;
    if (started)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.size() < 64)
        return std::string();
    return answer.substr(0, 64);
}

} // namespace TestHash
