// Translation::tokenize: parses a text of the token language into a token tree.
//   "$(" text ")"  a variable, named by the expansion of the text
//   "${" text "}"  Lua code, the expansion of the text
//   "$[" text "]"  another translated string, its ID the expansion of the text
// A group ends at the first own close character not inside a nested group; everything else,
// a "$" before any other byte included, is literal. There is no escape.
#pragma once

#include "application/src/Translation/Token.h"

#include <memory>

namespace Translation {

/// Groups nested deeper than this make the parse fail, so that no text can exhaust the stack.
constexpr int MaxTokenNesting = 64;

/// Parses from text up to the terminator byte (NUL for a whole text). Answers the root token,
/// or none when a group is never closed or groups nest too deep; then end is not set.
/// Otherwise end (when given) points at the terminator that ended the parse.
std::unique_ptr<Token> tokenize(Translation* owner, const char* text, char terminator, const char** end = nullptr);

/// Whether a "${ }" group of the tree holds another group ("$( )", "$[ ]" or "${ }"): such
/// code has outside text pasted into it before it runs (code reads variables through Vars
/// instead). Translations refuse such texts.
bool codeHoldsGroups(const Token& root);

} // namespace Translation
