// The line form of our content recipes: "key value..." per line, "#" starts a comment,
// blank lines are skipped. Each tool reads its own keys through one callback.
#pragma once
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace content {

enum class RecipeField { kRead, kBadValue, kUnknownKey };

// Reads one whole decimal word within [low, high] into `out`; false leaves `out` alone.
bool ReadRecipeInt(std::istringstream& in, int low, int high, int& out);

// Calls `field` with each line's key and the rest of the line. A key it does not know, a
// bad value or words left over stop the reading with "line N: ..." in `error`.
bool ParseRecipeLines(std::string_view text,
                      const std::function<RecipeField(const std::string& key, std::istringstream& in)>& field,
                      std::string& error);

// kRead when `ok`, else kBadValue.
inline RecipeField RecipeValue(bool ok) { return ok ? RecipeField::kRead : RecipeField::kBadValue; }

}  // namespace content
