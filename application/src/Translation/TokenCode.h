// Translation::TokenCode: the result of running the inner token's expansion as Lua code.
#pragma once

#include "application/src/Translation/TokenGroup.h"

namespace Translation {

class TokenCode : public TokenGroup {
public:
    TokenCode(Translation* owner, std::unique_ptr<Token> code)
        : TokenGroup(tkCode, owner, std::move(code))
    {
    }
    const std::string& expand(const VariableSet& vars) override;
};

} // namespace Translation
