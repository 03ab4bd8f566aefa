#include "application/src/Translation/TokenContainer.h"

#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"

using namespace Translation;

const std::string& TokenContainer::expand(const VariableSet& vars)
{
    std::string text;
    for (const auto& token : FTokens)
        text += token->expand(vars);
    std::string& slot = FTranslation->manager().takeResultSlot();
    slot = std::move(text);
    return slot;
}
