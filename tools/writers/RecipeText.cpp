/*
 * Parses recipe text line by line, hands each key to the caller's callback, and checks that the
 * callback consumed the rest of the line.
 */
#include "writers/RecipeText.h"

#include <charconv>

namespace content {

bool ReadRecipeInt(std::istringstream& in, int low, int high, int& out) {
  std::string word;
  if (!(in >> word)) return false;
  int value = 0;
  // from_chars takes no leading '+' and must consume the whole word, so '12x' and '+3' both fail.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high) return false;
  out = value;
  return true;
}

bool ParseRecipeLines(std::string_view text,
                      const std::function<RecipeField(const std::string& key, std::istringstream& in)>& field,
                      std::string& error) {
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Every line is counted, blank and comment-only ones included, so error numbers match the
    // text's own lines.
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    const RecipeField read = field(key, in);
    if (read == RecipeField::kUnknownKey) {
      error = "line " + std::to_string(number) + ": unknown key \"" + key + "\"";
      return false;
    }
    std::string extra;
    // Any word the callback left unread is reported as a bad value.
    if (read == RecipeField::kBadValue || (in >> extra)) {
      error = "line " + std::to_string(number) + ": bad value for " + key;
      return false;
    }
  }
  return true;
}

}  // namespace content
