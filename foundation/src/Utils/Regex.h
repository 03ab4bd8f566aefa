// Utils::Regex: a compiled Perl-compatible regular expression (PCRE 8) that answers a
// search with the whole match and the captured groups as texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct real_pcre;

namespace Log {
class ObjectDumper;
}

namespace Utils {

/// Captured substrings of a search: at most this many (the whole match and 99 groups).
constexpr size_t RegexMaxCaptures = 100;

struct RegexMatch {
    /// Index 0 the whole match, then one text per group of the pattern; a group that did
    /// not take part gives an empty text.
    std::vector<std::string> FCaptures;
    bool FMatched = false;
    /// 0, or PCRE's negative execution error (such as -10 for a subject that is not
    /// UTF-8 in UTF-8 mode).
    int32_t FError = 0;

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

class Regex {
public:
    /// The empty pattern, case-insensitive, without UTF-8.
    Regex();
    /// Compiles case-insensitively.
    explicit Regex(const std::string& pattern, bool utf8 = false);
    /// Copies compile the other object's pattern anew; the compiled form is never shared.
    Regex(const Regex& other);
    Regex& operator=(const Regex& other);
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;
    ~Regex();

    /// Compiles the pattern (case-insensitive unless caseSensitive; UTF-8 pattern and
    /// subjects when utf8). False on a syntax error: errorText keeps PCRE's message until
    /// the next failed compile, errorOffset and errorCode tell where and which.
    bool compile(const std::string& pattern, bool caseSensitive, bool utf8);

    /// Searches the whole subject from its first byte for the first match (not anchored).
    /// True when one was found, with the captures in the result.
    bool match(const std::string& subject, RegexMatch& result) const;
    /// The same, with the captures in a list (cleared first).
    bool match(const std::string& subject, std::vector<std::string>& captures) const;
    /// The same, when only whether the pattern is found matters.
    bool match(const std::string& subject) const;

    bool isCompiled() const { return FCompiled != nullptr; }
    const std::string& pattern() const { return FPattern; }
    bool caseSensitive() const { return FCaseSensitive; }
    bool utf8() const { return FUTF8; }
    const std::string& errorText() const { return FErrorText; }
    int32_t errorOffset() const { return FErrorOffset; }
    int32_t errorCode() const { return FErrorCode; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    struct PcreFree {
        void operator()(real_pcre* compiled) const;
    };

    std::string FErrorText;
    int32_t FErrorOffset = 0;
    int32_t FErrorCode = 0;
    std::string FPattern;
    bool FCaseSensitive = false;
    bool FUTF8 = false;
    std::unique_ptr<real_pcre, PcreFree> FCompiled;
    // Groups of the compiled pattern, capped so that captures stay within RegexMaxCaptures.
    int FGroupCount = 0;
};

} // namespace Utils
