// Translation::TokenContainer: a sequence of tokens whose expansions are joined.
#pragma once

#include "application/src/Translation/Token.h"

#include <memory>
#include <vector>

namespace Translation {

class TokenContainer : public Token {
public:
    TokenContainer(Translation* owner, std::vector<std::unique_ptr<Token>> tokens)
        : Token(tkContainer, owner)
        , FTokens(std::move(tokens))
    {
    }
    /// The joined text is built apart and put into a result slot only when complete, so
    /// that children taking many slots cannot overwrite it.
    const std::string& expand(const VariableSet& vars) override;
    const std::vector<std::unique_ptr<Token>>& tokens() const { return FTokens; }

private:
    std::vector<std::unique_ptr<Token>> FTokens;
};

} // namespace Translation
