#pragma once

#include <string_view>

namespace watch {

// Whether glob(3) reads the pattern element `text` as a wildcard that lists
// its directory: an unescaped '*' or '?', or a '[' with a ']' after it. A
// backslash alone or an unclosed '[' it reads as a literal name instead.
bool listsDirectory(std::string_view text);

// `text` with its backslash escapes taken out, as glob(3) reads a pattern
// element without wildcards.
std::string_view unescapeElement(std::string_view text, std::string& scratch);

// One pattern element as glob(3) matches it against the names of a
// directory (fnmatch(3) with FNM_PERIOD, in the C locale): '*', '?',
// bracket expressions with ranges, negation and character classes,
// backslash escapes; a name starting with '.' only where the element has a
// literal '.' first. Linear in the name for a literal or a '*' and a literal
// suffix (`*.pem`); at most the element's length times the name's otherwise,
// whatever the stars, where a backtracking matcher can take exponential time.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view element);
  bool matches(std::string_view name) const;

 private:
  std::string_view element_;
  std::string_view suffix_;  // for '*' and a literal suffix, that suffix
  bool starSuffix_ = false;
  bool leadingPeriod_ = false;  // whether the element starts with a literal '.'
};

}  // namespace watch
