// Utils::reduceTypeName through Utils::CPPTypeName: tokens, a bracket tree, two rewrites.
#include "foundation/src/Utils/CPPTypeName.h"

#include "foundation/src/Log/LogMacros.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Utils {

namespace {

    // clang-format off
    enum ECharClass : int {
        // The values matter: each closing class is its opening class plus one, and
        // isMatchedOpenClose() relies on that. A new bracket pair must keep to it.
        ccOther = 0, ccBlank = 1, ccQuoteOpen = 2, ccQuoteClose = 3, ccParenOpen = 4, ccParenClose = 5,
        ccAngleOpen = 6, ccAngleClose = 7, ccSquareOpen = 8, ccSquareClose = 9, ccComma = 10,
        ccAmpersand = 11, ccAsterisk = 12, ccColon = 13,
    };

    enum ETokenType : int {
        // ttOpen and ttClose cover all bracket kinds; which bracket it is shows only in the
        // token's text. ttNone marks a node that no token has filled in.
        ttCallingConvention = 0, ttElaboratedKeyword = 1, ttQualifier = 2, ttWord = 3, ttQuotedName = 4,
        ttComma = 5, ttAmpersand = 6, ttAsterisk = 7, ttScope = 8, ttOpen = 9, ttClose = 10, ttNone = 11,
    };
    // clang-format on

    ECharClass charClass(char c)
    {
        // Only the space counts as blank. Letters, digits, underscores and whatever else is not
        // listed fall into ccOther and so form words.
        switch (c) {
        case ' ':
            return ccBlank;
        case '`':
            return ccQuoteOpen;
        case '\'':
            return ccQuoteClose;
        case '(':
            return ccParenOpen;
        case ')':
            return ccParenClose;
        case '<':
            return ccAngleOpen;
        case '>':
            return ccAngleClose;
        case '[':
            return ccSquareOpen;
        case ']':
            return ccSquareClose;
        case ',':
            return ccComma;
        case '&':
            return ccAmpersand;
        case '*':
            return ccAsterisk;
        case ':':
            return ccColon;
        default:
            return ccOther;
        }
    }

    // g++ spells the unnamed namespace so; it is read as one quoted name, like "`anonymous namespace'".
    constexpr std::string_view GnuAnonymousNamespace = "(anonymous namespace)";

    struct Token {
        ETokenType type;
        std::string text;
    };

    // Either a leaf, holding one token in type and text, or a bracket, whose text and closeText
    // are the opening and closing tokens around its children. The root is a bracket with both
    // texts empty.
    struct ParseNode {
        bool bracket = false;
        ETokenType type = ttNone;
        std::string text;
        ETokenType closeType = ttNone;
        std::string closeText;
        std::vector<std::unique_ptr<ParseNode>> children;

        bool isLeaf(ETokenType leafType) const { return !bracket && type == leafType; }
    };

    // The names are compared without qualifiers, and the argument lists exactly as textOf() writes
    // them. An entry such as "<char>" can therefore match only after removeQualifiers() has run
    // and the trailing default arguments are gone. The transparent comparators allow lookups
    // without building a std::string.
    struct Tables {
        std::set<std::string, std::less<>> defaultArguments { "allocator", "char_traits", "less" };
        // template name -> (argument list -> short name)
        std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> shortNames {
            { "basic_string", { { "<char>", "string" }, { "<wchar_t>", "wstring" } } },
            { "basic_stringstream", { { "<char>", "stringstream" }, { "<wchar_t>", "wstringstream" } } },
        };
    };

    const Tables& tables()
    {
        // Built on the first call and constant from then on; the language makes the initialisation
        // of a local static thread-safe.
        static const Tables instance;
        return instance;
    }

    // Does all its work in the constructor: the name is split into FTokens, these become a tree of
    // nested brackets under FRoot, the tree is rewritten in place twice, and its text becomes
    // FReducedName. A name that cannot be parsed is kept as it was, so the result is usable in
    // either case.
    class CPPTypeName {
    public:
        explicit CPPTypeName(std::string_view name);

        const std::string& reducedName() const { return FReducedName; }

        void dumpMembers(Log::ObjectDumper& dumper) const
        {
            dumper.member("FOriginalName", FOriginalName)
                .member("FCurrentTokenValue", FCurrentTokenValue)
                .member("FReducedName", FReducedName);
        }

    private:
        bool buildTokenList();
        bool closeCurrentToken();
        bool recursiveBuildParseNode(ParseNode& node, std::size_t& position);
        void removeQualifiers(ParseNode& node);
        void reduceTemplates(ParseNode& node);
        static std::string textOf(const ParseNode& node);

        std::string FOriginalName;
        // The token being collected; closeCurrentToken() classifies it and empties it again.
        std::string FCurrentTokenValue;
        std::string FReducedName;
        std::vector<Token> FTokens;
        ParseNode FRoot;
    };

    CPPTypeName::CPPTypeName(std::string_view name)
        : FOriginalName(name)
    {
        // Marked as a bracket so that textOf() writes the children; a leaf would give only its
        // own, empty text.
        FRoot.bracket = true;
        std::size_t position = 0;
        // The tree is built only from a complete token list; position ends up behind the last
        // token consumed.
        const bool parsed = buildTokenList() && recursiveBuildParseNode(FRoot, position);
        if (!parsed) {
            FReducedName = FOriginalName;
            return;
        }
        if (position != FTokens.size()) {
            // The walk stopped at a closing bracket that opens nothing.
            FReducedName = FOriginalName;
            return;
        }
        // The order matters: reduceTemplates() looks for a bare "basic_string" and for a comma
        // directly before "allocator", and a remaining "std::" would hide both.
        removeQualifiers(FRoot);
        reduceTemplates(FRoot);
        FReducedName = textOf(FRoot);
    }

    bool CPPTypeName::buildTokenList()
    {
        // outside lies between tokens, inWord collects a plain word, and inQuote collects a quoted
        // name, in which blanks, colons and brackets are ordinary characters.
        enum { outside, inWord, inQuote } state = outside;
        int quoteDepth = 0;
        const std::size_t length = FOriginalName.size();
        for (std::size_t position = 0; position <= length; ++position) {
            // The position past the end reads as one more blank, which ends the last word.
            const char c = position < length ? FOriginalName[position] : ' ';
            switch (charClass(c)) {
            case ccOther:
                // Within a quoted name the state must stay inQuote, so only outside changes here.
                if (state == outside)
                    state = inWord;
                FCurrentTokenValue += c;
                break;
            case ccBlank:
                if (state == inQuote) {
                    FCurrentTokenValue += c;
                } else if (state == inWord) {
                    if (!closeCurrentToken())
                        return false;
                    state = outside;
                }
                break;
            case ccQuoteOpen:
                if (state == inQuote) {
                    // Inner quotes are counted but not copied: "`a `b' c'" becomes the single
                    // token "`a b c'". Only the close that brings the depth back to 0 ends the
                    // name.
                    ++quoteDepth;
                } else {
                    FCurrentTokenValue += c;
                    if (state == outside) {
                        state = inQuote;
                        quoteDepth = 1;
                    }
                }
                break;
            case ccQuoteClose:
                if (state != inQuote) {
                    LOG_ERROR(this) << "Unexpected quote close at " << static_cast<uint64_t>(position);
                    return false;
                }
                if (--quoteDepth == 0) {
                    FCurrentTokenValue += c;
                    if (!closeCurrentToken())
                        return false;
                    state = outside;
                }
                break;
            case ccColon:
                if (state == inQuote) {
                    FCurrentTokenValue += c;
                    break;
                }
                if (state == inWord) {
                    if (!closeCurrentToken())
                        return false;
                    state = outside;
                }
                // Checked before the next character is looked at, so that a colon at the very end
                // gets its own message.
                if (position + 1 == length) {
                    LOG_ERROR(this) << "Ends with single colon";
                    return false;
                }
                if (FOriginalName[position + 1] != ':') {
                    LOG_ERROR(this) << "Single colon at " << static_cast<uint64_t>(position);
                    return false;
                }
                // Both colons make one token; the extra step of position below skips the second
                // one.
                FCurrentTokenValue = "::";
                if (!closeCurrentToken())
                    return false;
                ++position;
                break;
            default: // brackets, ',', '&', '*'
                if (state == inQuote) {
                    FCurrentTokenValue += c;
                    break;
                }
                // The word before a delimiter must become a token first, or the delimiter would
                // overwrite it: "A<" gives "A", then "<".
                if (state == inWord && !closeCurrentToken())
                    return false;
                state = outside;
                if (c == '('
                    && std::string_view(FOriginalName).substr(position).starts_with(GnuAnonymousNamespace)) {
                    FCurrentTokenValue = GnuAnonymousNamespace;
                    // Stops on the last character of the name, as the loop adds the final step: 21
                    // characters, 20 added here.
                    position += GnuAnonymousNamespace.size() - 1;
                } else {
                    FCurrentTokenValue = c;
                }
                if (!closeCurrentToken())
                    return false;
                break;
            }
        }
        // A quoted name still open at the end makes no token.
        return true;
    }

    // Derives the type from the first character alone, except for words, which are compared with
    // the known keywords, and for "(", which may begin the unnamed namespace. An empty value is no
    // error and adds no token.
    bool CPPTypeName::closeCurrentToken()
    {
        if (FCurrentTokenValue.empty())
            return true;
        ETokenType type = ttWord;
        const ECharClass first = charClass(FCurrentTokenValue.front());
        switch (first) {
        case ccOther:
            if (FCurrentTokenValue == "__cdecl")
                type = ttCallingConvention;
            else if (FCurrentTokenValue == "class" || FCurrentTokenValue == "struct"
                || FCurrentTokenValue == "enum")
                type = ttElaboratedKeyword;
            else if (FCurrentTokenValue == "const" || FCurrentTokenValue == "volatile")
                type = ttQualifier;
            else
                type = ttWord;
            break;
        case ccQuoteOpen:
            type = ttQuotedName;
            break;
        case ccParenOpen:
            // The tokenizer stores the unnamed namespace whole, so it must not pass for an opening
            // bracket, which would then lack its close.
            type = FCurrentTokenValue == GnuAnonymousNamespace ? ttQuotedName : ttOpen;
            break;
        case ccAngleOpen:
        case ccSquareOpen:
            type = ttOpen;
            break;
        case ccParenClose:
        case ccAngleClose:
        case ccSquareClose:
            type = ttClose;
            break;
        case ccComma:
            type = ttComma;
            break;
        case ccAmpersand:
            type = ttAmpersand;
            break;
        case ccAsterisk:
            type = ttAsterisk;
            break;
        case ccColon:
            type = ttScope;
            break;
        // buildTokenList() starts no token with these; they appear only inside or at the end of a
        // quoted name.
        case ccBlank:
        case ccQuoteClose:
            LOG_ERROR(this) << "Token '" << FCurrentTokenValue << "' starts with unexpected character type "
                            << static_cast<int32_t>(first);
            return false;
        }
        // Calling conventions and the words class, struct and enum are dropped here, so "class
        // Foo" yields just the token "Foo".
        if (type != ttCallingConvention && type != ttElaboratedKeyword)
            FTokens.push_back({ type, FCurrentTokenValue });
        FCurrentTokenValue.clear();
        return true;
    }

    // Fills node with the tokens up to its closing bracket. position is shared by all levels and,
    // on return from a nested bracket, rests on that bracket's close, which the caller records and
    // its loop then steps over. "A<B,C>" gives the root two children: the leaf "A" and a bracket
    // holding "B", "," and "C".
    bool CPPTypeName::recursiveBuildParseNode(ParseNode& node, std::size_t& position)
    {
        for (; position < FTokens.size(); ++position) {
            const Token& token = FTokens[position];
            if (token.type == ttOpen) {
                auto child = std::make_unique<ParseNode>();
                child->bracket = true;
                child->type = token.type;
                child->text = token.text;
                ++position;
                if (!recursiveBuildParseNode(*child, position))
                    return false;
                // The nested call also returns true when the tokens run out, so only position
                // tells whether a close was found.
                if (position >= FTokens.size()) {
                    LOG_ERROR(this) << "Missing close for open " << child->text;
                    return false;
                }
                child->closeType = FTokens[position].type;
                child->closeText = FTokens[position].text;
                node.children.push_back(std::move(child));
            } else if (token.type == ttClose) {
                // The root has an empty text, which matches no close, so a stray closing bracket
                // fails the parse.
                if (isMatchedOpenClose(node.text, token.text))
                    return true;
                LOG_ERROR(this) << "Unexpected close " << token.text << " for open " << node.text;
                return false;
            } else {
                auto leaf = std::make_unique<ParseNode>();
                leaf->type = token.type;
                leaf->text = token.text;
                node.children.push_back(std::move(leaf));
            }
        }
        return true;
    }

    // Drops keywords and every "name::" qualifier, quoted anonymous-namespace names included;
    // a qualifier after a bracketed argument list (A<int>::B) stays.
    void CPPTypeName::removeQualifiers(ParseNode& node)
    {
        auto& children = node.children;
        // The index advances only past children that stay. After an erase the same index holds the
        // next child, so "a::b::C" loses "a::" and then "b::" and ends as "C".
        for (std::size_t i = 0; i < children.size();) {
            ParseNode& child = *children[i];
            if (child.bracket) {
                removeQualifiers(child);
                ++i;
            } else if (child.type == ttCallingConvention || child.type == ttElaboratedKeyword) {
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            } else if ((child.type == ttWord || child.type == ttQuotedName) && i + 1 < children.size()
                && children[i + 1]->isLeaf(ttScope)) {
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i),
                    children.begin() + static_cast<std::ptrdiff_t>(i + 2));
            } else {
                ++i;
            }
        }
    }

    // Bottom-up: trailing default arguments go ("vector<Extent,allocator<Extent>>" is
    // vector<Extent>), then the string types get their short names.
    void CPPTypeName::reduceTemplates(ParseNode& node)
    {
        // Inner brackets come first, because the text of an argument list is compared below and
        // must already be in its reduced form.
        for (auto& child : node.children)
            if (child->bracket)
                reduceTemplates(*child);

        auto& children = node.children;
        const Tables& table = tables();
        if (node.text == "<") {
            // Each round drops a comma, a name and its argument list.
            // "<char,char_traits<char>,allocator<char>>" has 7 children, then 4, then 1, which
            // leaves "<char>". The size test keeps at least one argument in front of the comma.
            while (children.size() > 3 && children[children.size() - 3]->isLeaf(ttComma)
                && table.defaultArguments.contains(children[children.size() - 2]->text))
                children.resize(children.size() - 3);
        }
        // Looks at neighbouring pairs, a name at later - 2 and its argument list at later - 1.
        // Going from the back means that an erase shifts only children already dealt with.
        for (std::size_t later = children.size(); later >= 2;) {
            ParseNode& earlier = *children[later - 2];
            const auto names = table.shortNames.find(earlier.text);
            if (names != table.shortNames.end()) {
                const auto shortName = names->second.find(textOf(*children[later - 1]));
                if (shortName != names->second.end()) {
                    // The short name replaces both: "basic_string" followed by "<char>" becomes
                    // the single leaf "string". The reference stays good through the erase, since
                    // the vector holds pointers to the nodes.
                    earlier.text = shortName->second;
                    children.erase(children.begin() + static_cast<std::ptrdiff_t>(later - 1));
                    // Go on before the child just renamed.
                    later = later >= 3 ? later - 2 : 0;
                    continue;
                }
            }
            --later;
        }
    }

    std::string CPPTypeName::textOf(const ParseNode& node)
    {
        if (!node.bracket)
            return node.text;
        // A blank is written only between two neighbouring leaves of these types; asterisks,
        // commas, scopes and brackets attach directly. "const char *" comes out as "const char*",
        // while "Foo&" comes out as "Foo &".
        const auto spaced = [](const ParseNode& child) {
            return !child.bracket
                && (child.type == ttCallingConvention || child.type == ttQualifier || child.type == ttWord
                    || child.type == ttQuotedName || child.type == ttAmpersand);
        };
        std::string text = node.text;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i > 0 && spaced(*node.children[i - 1]) && spaced(*node.children[i]))
                text += ' ';
            text += textOf(*node.children[i]);
        }
        // Empty for the root, so the whole name gains no bracket.
        text += node.closeText;
        return text;
    }

} // namespace

// Compares only the first characters, by class: "<" is 6 and ">" is 7, so they match, while "<"
// and ")" do not. An empty open counts as a blank and is logged as no open token; an empty close
// simply does not match.
bool isMatchedOpenClose(std::string_view open, std::string_view close)
{
    const ECharClass openClass = open.empty() ? ccBlank : charClass(open.front());
    if (openClass != ccQuoteOpen && openClass != ccParenOpen && openClass != ccAngleOpen
        && openClass != ccSquareOpen) {
        LOG_ERROR_GLOBAL() << open << " is not an open token";
        return false;
    }
    return !close.empty() && charClass(close.front()) == openClass + 1;
}

// "class std::vector<int,class std::allocator<int> >" becomes "vector<int>". The result is copied
// out before the temporary object that owns it is destroyed.
std::string reduceTypeName(std::string_view compilerName) { return CPPTypeName(compilerName).reducedName(); }

} // namespace Utils
