// Translation::Token: a node of a parsed translated text. A tree of tokens is built once when
// a string is loaded and expanded with a variable set for every request.
#pragma once

#include <cstdint>
#include <string>

namespace Translation {

class Translation;
class VariableSet;

enum ETokenKind : int32_t {
    tkLiteral = 0,
    tkContainer = 1,
    tkVariable = 2,
    tkCode = 3,
    tkStringID = 4,
};

class Token {
public:
    /// owner: the translation whose text was parsed into this token; not owned.
    Token(ETokenKind kind, Translation* owner)
        : FKind(kind)
        , FTranslation(owner)
    {
    }
    virtual ~Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    /// The text of the token for these variables. The reference is either stored text or a
    /// slot of the manager's result ring: copy it before the next request.
    virtual const std::string& expand(const VariableSet& vars) = 0;

    ETokenKind kind() const { return ETokenKind(FKind); }
    Translation* translation() const { return FTranslation; }

protected:
    int32_t FKind;
    Translation* FTranslation; // not owned
};

} // namespace Translation
