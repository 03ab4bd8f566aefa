// Application::UnfinishedFile: a file that a long copy writes (a device's image), recorded in
// the program's settings from the copy's start until its end has been told to the user, so
// that the next start can name a file that the end of the program (a signal, a kill, a power
// cut) left cut. The record is stored at once: a kill or a power cut leaves no time to store
// the settings at the end.
#pragma once

#include <string>

namespace Application {

class Controller;

class UnfinishedFile {
public:
    /// key: the setting that holds the file's path.
    UnfinishedFile(Controller& program, std::string key);

    /// The copy into path starts.
    void begin(const std::string& path);
    /// The copy's end has been told (the user learns there whether the file is whole).
    void end();
    /// At the start: the file an earlier run left cut, when there is still a file at its
    /// path (else empty). The record goes either way: it is told once.
    std::string takeLeftOver();
    /// At the start: as takeLeftOver, but a record whose file is still there stays until end()
    /// (a program ended again before the user was told names the file at its next start).
    std::string leftOver();

private:
    Controller& FProgram;
    std::string FKey;
};

} // namespace Application
