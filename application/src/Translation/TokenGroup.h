// Translation::TokenGroup: the common part of the three groups "$(", "${" and "$[": one owned
// token whose expansion names what the group stands for.
#pragma once

#include "application/src/Translation/Token.h"

#include <memory>

namespace Translation {

class TokenGroup : public Token {
public:
    TokenGroup(ETokenKind kind, Translation* owner, std::unique_ptr<Token> inner)
        : Token(kind, owner)
        , FInner(std::move(inner))
    {
    }
    const Token& inner() const { return *FInner; }

protected:
    std::unique_ptr<Token> FInner;
};

} // namespace Translation
