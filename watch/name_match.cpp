#include "watch/name_match.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace watch {

namespace {

constexpr size_t kNone = std::string_view::npos;

// The C locale's classes, which is the launcher's locale; false in `known`
// for a name that is none.
bool inClass(std::string_view name, unsigned char c, bool& known) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool alpha = upper || lower;
  const bool graph = c > 0x20 && c < 0x7f;
  known = true;
  if (name == "alnum") return alpha || digit;
  if (name == "alpha") return alpha;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !alpha && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  known = false;
  return false;
}

bool opensWord(std::string_view element, size_t i) {
  return element[i] == '[' && i + 1 < element.size() &&
         (element[i + 1] == ':' || element[i + 1] == '=' || element[i + 1] == '.');
}

// Where the name of the class, equivalence class or collating symbol that
// opens at element[i] ends (at its closing ':', '=' or '.'), or kNone when
// fnmatch(3) reads its '[' as a literal: a class name of lower-case letters
// ('z' excepted, as fnmatch(3) has it), an equivalence class of one byte.
size_t wordEnd(std::string_view element, size_t i) {
  const char kind = element[i + 1];
  size_t end = i + 2;
  if (kind == ':') {
    while (end < element.size() && element[end] >= 'a' && element[end] < 'z') ++end;
  } else if (kind == '=') {
    end = i + 3;
  } else {
    end = element.find(".]", i + 2);
    return end;
  }
  return end + 1 < element.size() && element[end] == kind && element[end + 1] == ']' ? end : kNone;
}

// Matches the bracket expression that starts at element[at] ('[') against
// `c`, item by item as fnmatch(3) does: the first item that matches decides,
// and one that is malformed (an unknown class, a class ending a range) before
// it makes the expression match nothing. Returns where the element goes on
// after it, or kNone when it is no bracket expression (no closing ']'),
// which makes the '[' a literal.
size_t matchBracket(std::string_view element, size_t at, unsigned char c, bool& matched) {
  enum class State { kOpen, kMatched, kMalformed } state = State::kOpen;
  const auto decide = [&](bool one) {
    if (state == State::kOpen && one) state = State::kMatched;
  };
  const auto malformed = [&] {
    if (state == State::kOpen) state = State::kMalformed;
  };
  // Malformed before any item matched: the expression matches nothing,
  // whatever follows, as fnmatch(3) stops there.
  const auto failed = [&] {
    matched = false;
    return element.size();
  };
  size_t i = at + 1;
  const bool negated = i < element.size() && (element[i] == '!' || element[i] == '^');
  if (negated) ++i;
  for (bool first = true;; first = false) {
    if (i >= element.size()) return kNone;
    unsigned char low = static_cast<unsigned char>(element[i]);
    if (low == ']' && !first) break;
    if (opensWord(element, i)) {
      const char kind = element[i + 1];
      const size_t end = wordEnd(element, i);
      if (end == kNone) {
        ++i;  // no closing: a literal '['
      } else {
        const std::string_view name = element.substr(i + 2, end - i - 2);
        i = end + 2;
        if (kind == ':') {
          bool known = false;
          const bool in = inClass(name, c, known);
          if (!known) malformed();
          if (state == State::kMalformed) return failed();
          decide(in);
          continue;  // a class starts no range
        }
        // An equivalence class or collating symbol is its one byte in the C locale.
        if (name.size() != 1) {
          malformed();
          if (state == State::kMalformed) return failed();
          continue;
        }
        low = static_cast<unsigned char>(name[0]);
        if (kind == '=') {
          decide(c == low);
          continue;  // nor does an equivalence class
        }
      }
    } else if (low == '\\') {
      if (++i >= element.size()) return kNone;
      low = static_cast<unsigned char>(element[i++]);
    } else {
      ++i;
    }
    // A range that the element's end cuts off.
    if (i + 1 == element.size() && element[i] == '-' && state == State::kOpen) return failed();
    if (i + 1 < element.size() && element[i] == '-' && element[i + 1] != ']') {
      size_t h = i + 1;
      unsigned char high = static_cast<unsigned char>(element[h]);
      i = h + 1;
      if (opensWord(element, h)) {
        const char kind = element[h + 1];
        const size_t end = wordEnd(element, h);
        if (end != kNone) {
          i = end + 2;
          if (kind != '.' || end != h + 3) {
            malformed();  // only a collating symbol of one byte ends a range
            if (state == State::kMalformed) return failed();
            continue;
          }
          high = static_cast<unsigned char>(element[h + 2]);
        }
      } else if (high == '\\' && h + 1 < element.size()) {
        high = static_cast<unsigned char>(element[h + 1]);
        i = h + 2;
      }
      decide(c >= low && c <= high);
      continue;
    }
    decide(c == low);
  }
  matched = state == State::kMatched ? !negated : negated;
  return i + 1;
}

}  // namespace

bool listsDirectory(std::string_view text) {
  bool bracket = false;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '*':
      case '?':
        return true;
      case '\\':
        ++i;
        break;
      case '[':
        bracket = true;
        break;
      case ']':
        if (bracket) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

std::string_view unescapeElement(std::string_view text, std::string& scratch) {
  if (text.find('\\') == kNone) return text;
  scratch.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    scratch.push_back(text[i]);
  }
  return scratch;
}

NameMatcher::NameMatcher(std::string_view element) : element_(element) {
  leadingPeriod_ = element.starts_with('.') || element.starts_with("\\.");
  if (element.starts_with('*') && element.find_first_of("*?[\\", 1) == kNone) {
    starSuffix_ = true;
    suffix_ = element.substr(1);
  }
}

bool NameMatcher::matches(std::string_view name) const {
  // A leading '.' is matched by a literal '.' only, never by a wildcard.
  if (name.starts_with('.') && !leadingPeriod_) return false;
  if (starSuffix_) return name.ends_with(suffix_);
  const std::string_view p = element_;
  size_t pi = 0;
  size_t ni = 0;
  size_t starAt = kNone;  // where the element goes on after its last '*'
  size_t starName = 0;    // the name's bytes that '*' took so far, from there
  while (ni < name.size()) {
    if (pi < p.size()) {
      const auto c = static_cast<unsigned char>(name[ni]);
      if (p[pi] == '*') {
        starAt = ++pi;
        starName = ni;
        continue;
      }
      bool one = false;
      size_t next = pi + 1;
      if (p[pi] == '?') {
        one = true;
      } else if (p[pi] == '[') {
        bool matched = false;
        const size_t end = matchBracket(p, pi, c, matched);
        if (end == kNone) {
          one = c == '[';
        } else {
          one = matched;
          next = end;
        }
      } else if (p[pi] == '\\') {
        // A trailing backslash matches nothing, as fnmatch(3) has it.
        one = pi + 1 < p.size() && static_cast<unsigned char>(p[pi + 1]) == c;
        next = pi + 2;
      } else {
        one = static_cast<unsigned char>(p[pi]) == c;
      }
      if (one) {
        pi = next;
        ++ni;
        continue;
      }
    }
    // Each token but '*' takes one byte: on a mismatch the last '*' takes
    // one more, and nothing before it needs trying again.
    if (starAt == kNone) return false;
    pi = starAt;
    ni = ++starName;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace watch
