// Files::Folder: a folder held open, so that entries are made, moved in and deleted relative to
// it. Whatever happens to the folder's path meanwhile (renamed, replaced by a link), a name
// handed to it lands in this folder and nowhere else; a name is one component, never a path.
// Failures answer false (or mrFailed) and keep the error as Files::File does: a Windows-style
// code (lastError) with the system's number beside it (lastErrno).
#pragma once

#include <cstdint>
#include <string>

namespace Files {

class Folder {
public:
    /// Nothing is opened.
    explicit Folder(std::string path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    /// Opens the folder (a link on the way to it is followed: the path is the caller's own).
    bool open();
    bool isOpen() const { return FHandle >= 0; }
    bool close();

    /// True when the folder holds an entry of that name, of whatever kind (a link is not
    /// followed), and when that cannot be told for a reason other than "not found".
    bool hasEntry(const std::string& name);

    enum EMoveResult : uint8_t {
        mrMoved,
        mrTargetExists, ///< an entry of that name is there; nothing changed
        mrOtherVolume, ///< source and folder lie on different file systems; nothing changed
        mrFailed, ///< any other failure (lastError); nothing changed
    };
    /// Moves the file at the source path into the folder under the name, in one step that
    /// never replaces an existing entry. Where the file system cannot rename that way, the file
    /// is linked under the name and its old name removed.
    EMoveResult moveHere(const std::string& source, const std::string& name);

    /// Deletes the regular file of that name; anything else is left alone (false).
    bool removeFile(const std::string& name);

    /// Gives the saved file (or folder) of that name the ordinary mode under the user's umask
    /// and, when the program runs as root for another user (pkexec, sudo), that user as owner.
    bool handOverToUser(const std::string& name, bool isFolder);

    /// Pushes the folder's entries to the storage, so that a file made in it survives a crash.
    bool sync();

    uint32_t lastError() const { return FLastError; }
    int lastErrno() const { return FLastErrno; }
    const std::string& path() const { return FPath; }
    /// The open folder's descriptor, -1 while closed (for Files::File::createNewIn).
    int handle() const { return FHandle; }

    /// True for a name that is one component: not empty, not "." or "..", without '/' or NUL.
    static bool isComponent(const std::string& name);

private:
    void succeed();
    void fail(int error);

    std::string FPath;
    int FHandle = -1;
    uint32_t FLastError = 0;
    int FLastErrno = 0;
};

} // namespace Files
