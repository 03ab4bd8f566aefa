// KN::DeletedContentCheck: whether a deleted file's bytes are of the type its name says. A
// deleted entry's clusters may since have been discarded (they read zeros) or filled with
// another file's data: a file whose name's type is known here is not "completed" where its
// bytes are zeros, do not begin as its type's or, for a note, are not text; nor where its
// structure, for a type the content scan walks, breaks off before its size.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Utils {
class DataView;
}

namespace KN {

class DeletedContentCheck {
public:
    enum class EVerdict { Agrees, Partial, Failed };
    struct Verdict {
        EVerdict Kind = EVerdict::Agrees;
        std::string Reason; // what did not agree; empty where it agrees
    };

    /// The file named `name`, whose bytes are the view's (offset, length) pieces in order.
    /// Unreadable bytes tell nothing: they are left to the copy, which reports them. `whole`:
    /// the pieces hold the entry's size; a file already cut short is weighed by its first bytes.
    static Verdict judge(Utils::DataView& view, const std::vector<std::pair<uint64_t, uint64_t>>& pieces, const std::string& name, bool whole);

private:
    /// For a file whose first bytes are of its type (upper-case `type`): whether its structure,
    /// where the content scan can walk it, ends within its size.
    static Verdict judgeWalk(Utils::DataView& view, const std::vector<std::pair<uint64_t, uint64_t>>& pieces, const std::string& type);
};

} // namespace KN
