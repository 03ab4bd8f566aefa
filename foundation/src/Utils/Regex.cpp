// Utils::Regex over PCRE 8: pcre_compile2 and pcre_exec with a 300-integer offset vector.
#include "foundation/src/Utils/Regex.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <climits>

#include <pcre.h>

using namespace Utils;

namespace {
// PCRE uses the first two thirds of the vector for the captures.
constexpr int OffsetVectorSize = int(RegexMaxCaptures) * 3;
} // namespace

void Regex::PcreFree::operator()(real_pcre* compiled) const { pcre_free(compiled); }

// The empty pattern compiles, so a default object finds an empty match at the start of a subject.
Regex::Regex() { (void)compile({}, false, false); }

Regex::Regex(const std::string& pattern, bool utf8) { (void)compile(pattern, false, utf8); }

// If the other pattern failed to compile, compiling it here fails too and sets this object's own
// error fields.
Regex::Regex(const Regex& other) { (void)compile(other.FPattern, other.FCaseSensitive, other.FUTF8); }

Regex& Regex::operator=(const Regex& other)
{
    if (this != &other)
        (void)compile(other.FPattern, other.FCaseSensitive, other.FUTF8);
    return *this;
}

// A move hands over the compiled form. The source is left without one, so its match answers false
// until it is compiled again.
Regex::Regex(Regex&& other) noexcept = default;
Regex& Regex::operator=(Regex&& other) noexcept = default;
Regex::~Regex() = default;

bool Regex::compile(const std::string& pattern, bool caseSensitive, bool utf8)
{
    // The old compiled form goes first, so after a failed compile the object matches nothing
    // instead of still searching for the previous pattern.
    FCompiled.reset();
    FErrorCode = 0;
    FErrorOffset = 0;
    FGroupCount = 0;
    FPattern = pattern;
    FCaseSensitive = caseSensitive;
    FUTF8 = utf8;

    int options = 0;
    if (!caseSensitive)
        options |= PCRE_CASELESS;
    if (utf8)
        options |= PCRE_UTF8;
    int errorCode = 0;
    const char* errorText = nullptr;
    int errorOffset = 0;
    // PCRE reads the pattern up to its first zero byte.
    FCompiled.reset(pcre_compile2(pattern.c_str(), options, &errorCode, &errorText, &errorOffset, nullptr));
    FErrorCode = errorCode;
    FErrorOffset = errorOffset;
    if (errorText)
        FErrorText = errorText;
    if (!FCompiled)
        return false;
    int groups = 0;
    // A pattern with 120 groups is counted as 99, which keeps the highest index read in match at
    // 99 and its offset pair inside the first 200 integers of the vector.
    if (pcre_fullinfo(FCompiled.get(), nullptr, PCRE_INFO_CAPTURECOUNT, &groups) == 0)
        FGroupCount = std::min(groups, int(RegexMaxCaptures) - 1);
    return true;
}

bool Regex::match(const std::string& subject, RegexMatch& result) const
{
    // The result is reset before any early return, so captures of an earlier search never survive
    // a failed one.
    result.FCaptures.clear();
    result.FMatched = false;
    result.FError = 0;
    if (!FCompiled)
        return false;
    if (subject.size() > size_t(INT_MAX)) {
        // PCRE takes the length as an int; searching a cut subject would answer wrongly.
        LOG_WARNING(this) << "Subject of " << uint64_t(subject.size()) << " bytes is too long to search";
        result.FError = PCRE_ERROR_BADLENGTH;
        return false;
    }
    // The vector lives on the stack, so this const method keeps no search state in the object. The
    // last 100 of its 300 integers are PCRE's workspace.
    int offsets[OffsetVectorSize];
    const int found = pcre_exec(
        FCompiled.get(), nullptr, subject.data(), int(subject.size()), 0, 0, offsets, OffsetVectorSize);
    if (found < 0) {
        // Not finding the pattern is an ordinary outcome and leaves FError at 0. An object without
        // a compiled pattern answers the same way, so callers who need to tell the two apart must
        // ask isCompiled.
        if (found != PCRE_ERROR_NOMATCH) {
            LOG_WARNING(this) << "pcre_exec failed with " << found << " on a subject of "
                              << uint64_t(subject.size()) << " bytes";
            result.FError = found;
        }
        return false;
    }
    // PCRE counts only up to the last group that took part (0: more than fit); groups after
    // it, and those that did not take part, give empty texts.
    const int set = found == 0 ? int(RegexMaxCaptures) : found;
    result.FCaptures.reserve(size_t(FGroupCount) + 1);
    for (int i = 0; i <= FGroupCount; ++i) {
        // For the pattern (a)|(b), the subject "a" returns 2, so group 2 is not below set and its
        // offsets are not read. The subject "b" returns 3 with -1 as the offsets of group 1. Both
        // cases end as empty texts, which keeps list indices equal to group numbers.
        const int begin = i < set ? offsets[2 * i] : -1;
        const int end = i < set ? offsets[2 * i + 1] : -1;
        if (begin >= 0 && end >= begin)
            result.FCaptures.emplace_back(subject, size_t(begin), size_t(end - begin));
        else
            result.FCaptures.emplace_back();
    }
    result.FMatched = true;
    return true;
}

bool Regex::match(const std::string& subject, std::vector<std::string>& captures) const
{
    RegexMatch result;
    const bool matched = match(subject, result);
    // Replaces the caller's list even when nothing matched, which leaves it empty.
    captures = std::move(result.FCaptures);
    return matched;
}

bool Regex::match(const std::string& subject) const
{
    RegexMatch result;
    return match(subject, result);
}

void Regex::dumpMembers(Log::ObjectDumper& dumper) const
{
    // The compiled pattern appears only as a flag, since its content is PCRE's own.
    dumper.member("FErrorText", FErrorText)
        .member("FErrorOffset", FErrorOffset)
        .member("FErrorCode", FErrorCode)
        .member("FPattern", FPattern)
        .member("FCaseSensitive", FCaseSensitive)
        .member("FUTF8", FUTF8)
        .member("FCompiled", isCompiled());
}

void RegexMatch::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FCaptures", FCaptures).member("FMatched", FMatched).member("FError", FError);
}
