#include "watch/config.h"

#include "metrics/quote.h"
#include "watch/labels.h"
#include "watch/number.h"

namespace watch {

namespace {

enum class Takes : uint8_t { kPattern, kCount };

// The grammar: a line is a pattern, or a keyword, blanks and what it takes.
// "optional" may stand before any row that takes a pattern.
struct GrammarRow {
  std::string_view keyword;  // empty for the bare pattern
  Takes takes;
  EntryKind kind;  // for the rows that take a pattern
};

constexpr GrammarRow kGrammar[] = {
    {"", Takes::kPattern, EntryKind::kFile},
    {"bundle", Takes::kPattern, EntryKind::kBundle},
    {"kubeconfig", Takes::kPattern, EntryKind::kKubeconfig},
    {"min_elements", Takes::kCount, EntryKind::kFile},
};
constexpr std::string_view kOptional = "optional";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text before a '#' that starts the line or follows a blank.
std::string_view withoutComment(std::string_view line) {
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '#' && (at == 0 || isBlank(line[at - 1]))) return line.substr(0, at);
  }
  return line;
}

// Splits off the first word of `text` and the blanks after it.
std::string_view takeWord(std::string_view& text) {
  size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  text = trimBlanks(text.substr(end));
  return word;
}

std::string expectedWords() {
  std::string words = "expected ";
  for (const GrammarRow& row : kGrammar) {
    if (row.takes == Takes::kPattern) {
      words.append("[").append(kOptional).append("] ");
      if (!row.keyword.empty()) words.append(row.keyword).append(" ");
      words.append("/PATTERN, ");
    }
  }
  for (const GrammarRow& row : kGrammar) {
    if (row.takes == Takes::kCount) words += std::string(row.keyword) + " N, ";
  }
  words.resize(words.size() - 2);
  const size_t last = words.rfind(", ");
  return words.replace(last, 2, " or ");
}

// Reads the entry of one line into `config`; the reason it cannot otherwise.
[[nodiscard]] bool readConfigLine(std::string_view entry, Config& config, std::string& why) {
  bool optional = false;
  std::string_view rest = entry;
  std::string_view word = entry.front() == '/' ? std::string_view() : takeWord(rest);
  if (word == kOptional) {
    optional = true;
    word = rest.empty() || rest.front() == '/' ? std::string_view() : takeWord(rest);
  }
  for (const GrammarRow& row : kGrammar) {
    if (row.keyword != word || (optional && row.takes != Takes::kPattern)) continue;
    if (row.takes == Takes::kCount) {
      const std::optional<uint32_t> count = parseCount(rest, kMaxMinElements);
      if (!count) {
        why = std::string(row.keyword) + " takes " + countWords(kMaxMinElements);
        return false;
      }
      config.minElements = count;
      return true;
    }
    if (rest.empty() || rest.front() != '/') {
      why = "a pattern must be an absolute path";
      return false;
    }
    config.entries.push_back({row.kind, optional, std::string(rest)});
    return true;
  }
  why = optional ? "a pattern must be an absolute path" : expectedWords();
  return false;
}

}  // namespace

ConfigResult parseConfig(std::string_view bytes, std::string_view name) {
  ConfigResult result;
  size_t lineNumber = 0;
  while (!bytes.empty()) {
    ++lineNumber;
    const size_t lineFeed = bytes.find('\n');
    std::string_view line = bytes.substr(0, lineFeed);
    bytes.remove_prefix(lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view entry = trimBlanks(withoutComment(line));
    if (entry.empty()) continue;
    std::string why;
    if (entry.find('\0') != std::string_view::npos) {
      why = "a line cannot hold a NUL byte";
    } else if (readConfigLine(entry, result.config, why)) {
      continue;
    }
    std::string& error = result.error;
    metrics::appendEscapedLabelText(error, name);
    error.push_back(':');
    error.append(std::to_string(lineNumber)).append(": ").append(why).append(": ");
    metrics::appendQuotedLabelValue(error, trimBlanks(line));
    return result;
  }
  return result;
}

}  // namespace watch
