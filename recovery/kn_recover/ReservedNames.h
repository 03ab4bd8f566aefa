// ReservedNames: the names below kn_recover's save folder kept for the present files of a
// file-system scan, all known before the first file is saved. Copies finish in any order, so a
// deleted entry of a present file's name (an earlier photo of that number, an empty leftover of
// its entry) would otherwise take the name whenever its copy finished first. A folder is keyed
// by its parts as asked for (safe components joined by '/'), not as made, so that the files of
// one folder of the medium share a key however their folder was named on the target. Each name
// is kept also in the form a target that refuses `: ? * " < > |` takes. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class ReservedNames {
public:
    /// Keeps name (a safe component) in folder, once more for each call.
    void reserve(const std::string& folder, const std::string& name);
    /// Gives back one keeping made by reserve.
    void release(const std::string& folder, const std::string& name);
    /// Whether name is kept in folder; portable: name is in the form for targets that refuse
    /// some characters, and matches what is kept in that form.
    bool reserved(const std::string& folder, const std::string& name, bool portable) const;

private:
    using Key = std::pair<std::string, std::string>;
    static void add(std::map<Key, uint32_t>& names, Key key, int step);

    mutable std::mutex FLock;
    std::map<Key, uint32_t> FNames;
    std::map<Key, uint32_t> FPortableNames;
};
