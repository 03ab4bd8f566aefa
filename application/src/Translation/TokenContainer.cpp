/*
 * Joins the expansions of the child tokens in order, charging each part's size to the manager
 * before it is added.
 */
#include "application/src/Translation/TokenContainer.h"

#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"

using namespace Translation;

const std::string& TokenContainer::expand(const VariableSet& vars)
{
    TranslationManager& manager = FTranslation->manager();
    std::string text;
    for (const auto& token : FTokens) {
        const std::string& part = token->expand(vars);
        // When the manager refuses the bytes, the parts joined so far are dropped and the result
        // is empty, not cut short.
        if (!manager.chargeBytes(part.size())) {
            text.clear();
            break;
        }
        text += part;
    }
    std::string& slot = manager.takeResultSlot();
    slot = std::move(text);
    return slot;
}
