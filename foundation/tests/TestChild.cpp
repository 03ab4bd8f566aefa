// A small program that the tests run as a child process.
//   spawn PROGRAM ARGUMENT...   runs PROGRAM through Utils::Process, copies its standard output
//                               to its own and exits with its exit code
#include "foundation/src/Utils/Process.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
int spawn(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    Utils::Process process;
    process.setProgram(argv[2]);
    process.setArguments(std::vector<std::string>(argv + 3, argv + argc));
    if (!process.start())
        return 101;
    process.waitForExit();
    std::string output(process.output().size(), '\0');
    process.output().read(output.data(), output.size());
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::fflush(stdout);
    return static_cast<int>(process.exitCode());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "spawn") == 0)
        return spawn(argc, argv);
    std::fprintf(stderr, "unknown mode\n");
    return 99;
}
