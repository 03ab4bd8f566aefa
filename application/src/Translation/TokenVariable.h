// Translation::TokenVariable: the value of the variable named by the inner token's expansion; "[UDV:" name "]" when neither the request's variables nor the global ones hold it.
#pragma once

#include "application/src/Translation/TokenGroup.h"

namespace Translation {

class TokenVariable : public TokenGroup {
public:
    TokenVariable(Translation* owner, std::unique_ptr<Token> name)
        : TokenGroup(tkVariable, owner, std::move(name))
    {
    }
    const std::string& expand(const VariableSet& vars) override;
};

} // namespace Translation
