// Translation::TokenStringID: the string whose ID is the inner token's expansion, looked up from the owning translation on.
#pragma once

#include "application/src/Translation/TokenGroup.h"

namespace Translation {

class TokenStringID : public TokenGroup {
public:
    TokenStringID(Translation* owner, std::unique_ptr<Token> id)
        : TokenGroup(tkStringID, owner, std::move(id))
    {
    }
    const std::string& expand(const VariableSet& vars) override;
};

} // namespace Translation
