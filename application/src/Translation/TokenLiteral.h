// Translation::TokenLiteral: a run of plain text.
#pragma once

#include "application/src/Translation/Token.h"

namespace Translation {

// Leaf of the token tree. Its expansion is the stored text itself, so it takes no result slot and
// the reference lasts as long as the token.
class TokenLiteral : public Token {
public:
    TokenLiteral(Translation* owner, std::string text)
        : Token(tkLiteral, owner)
        , FText(std::move(text))
    {
    }
    const std::string& expand(const VariableSet&) override { return FText; }
    const std::string& text() const { return FText; }

private:
    std::string FText;
};

} // namespace Translation
