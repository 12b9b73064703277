/*
 * Turns config text and single launcher operands into WatchEntry values, or into one line that
 * says why the text was refused. parseConfig cuts the bytes into lines, strips comments and blanks
 * and hands the rest to readConfigLine, which picks the kind by its keyword; parseOperand does the
 * like for one operand under looser rules. Both go on to readEntry for options and pattern, except
 * for a bare operand. The text is walked as string_views that shrink from the front and point into
 * the caller's buffer; an entry stores its own copies.
 */
#include "watch/config.h"

#include "metrics/quote.h"
#include "watch/labels.h"
#include "watch/number.h"

namespace watch {

namespace {

using sources::Option;
using sources::Source;

constexpr std::string_view kOptional = "optional";
constexpr std::string_view kMinElements = "min_elements";

// A config's patterns are absolute; an operand's may be relative.
enum class Patterns : uint8_t { kAbsolute, kRelativeToo };

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text before a '#' that starts the line or follows a blank.
std::string_view withoutComment(std::string_view line) {
  for (size_t at = 0; at < line.size(); ++at) {
    // The '#' in "/a/b#c.pem" follows 'b' and stays; the one in "/a/cert.pem # certbot" follows a
    // space and cuts the line there.
    if (line[at] == '#' && (at == 0 || isBlank(line[at - 1]))) return line.substr(0, at);
  }
  return line;
}

// Splits off the first word of `text` and the blanks after it.
std::string_view takeWord(std::string_view& text) {
  size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  // Trims the far end too: "kubeconfig\ta.conf " leaves "a.conf". Text that starts with a blank
  // gives an empty word, which parseOperand takes as no keyword.
  text = trimBlanks(text.substr(end));
  return word;
}

// The form of one kind's entry: "[optional] bundle /PATTERN".
void appendEntryWords(std::string& words, const Source& source, Patterns patterns) {
  words.append("[").append(kOptional).append("] ");
  if (!source.keyword.empty()) words.append(source.keyword).append(" ");
  for (const Option& option : source.options) {
    words.append("[").append(option.name).append("=").append(option.valueWords).append("] ");
  }
  words.append(patterns == Patterns::kAbsolute ? "/PATTERN" : "PATTERN");
}

std::string expectedWords(std::span<const Source* const> kinds, Patterns patterns) {
  std::string words = "expected ";
  for (const Source* source : kinds) {
    appendEntryWords(words, *source, patterns);
    words.append(", ");
  }
  if (patterns == Patterns::kAbsolute) words.append(kMinElements).append(" N, ");
  // Drops the ", " after the last form; then the last one left becomes " or ", so "A, B, C, " ends
  // as "A, B or C". A single form has no comma left and is returned as it is.
  words.resize(words.size() - 2);
  const size_t last = words.rfind(", ");
  if (last == std::string::npos) return words;
  return words.replace(last, 2, " or ");
}

bool valueFits(sources::Takes takes, std::string_view value) {
  switch (takes) {
    case sources::Takes::kAbsolutePath:
      return value.starts_with('/');
  }
  return false;
}

std::string_view takesWords(sources::Takes takes) {
  switch (takes) {
    case sources::Takes::kAbsolutePath:
      return "an absolute path";
  }
  return "";
}

// Reads what follows `source`'s keyword on an entry's line into `entry`: its
// options, words NAME=VALUE each (only after a keyword, so that a plain
// pattern is never one), then the pattern, the rest of the entry.
[[nodiscard]] bool readEntry(std::string_view rest, const Source& source, bool optional, Patterns patterns,
                             std::span<const Source* const> kinds, WatchEntry& entry, std::string& why) {
  // Filled apart from `entry`, which is assigned only on success, so a refused text leaves the
  // caller's entry as it was. The entry keeps a pointer to `source`, which must outlive it.
  WatchEntry read{&source, optional, {}, {}};
  // A leading '/' starts the pattern, so the '=' in "/a/b c=d.p12" is never taken for an option's.
  while (!source.keyword.empty() && !rest.empty() && rest.front() != '/') {
    // Works on a copy: a word without '=' ends the loop while `rest` still holds it as the start
    // of the pattern.
    std::string_view after = rest;
    const std::string_view word = takeWord(after);
    // Only the first '=' splits, so "passphrase-file=/p=q" gives the value "/p=q".
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) break;
    const std::string_view name = word.substr(0, equals);
    const std::string_view value = word.substr(equals + 1);
    const Option* option = nullptr;
    for (const Option& one : source.options) {
      if (one.name == name) option = &one;
    }
    if (option == nullptr) {
      why = std::string(source.keyword) + " takes no option ";
      metrics::appendQuotedLabelValue(why, name);
      return false;
    }
    if (sources::findOption(read.options, *option) != nullptr) {
      why = std::string(name) + " is given twice";
      return false;
    }
    if (!valueFits(option->takes, value)) {
      why = std::string(name) + " takes " + std::string(takesWords(option->takes));
      return false;
    }
    read.options.push_back({option, std::string(value)});
    rest = after;
  }
  // Comes before the test for an empty rest, so a config line without a pattern gets this message
  // and only an operand gets the next one.
  if (patterns == Patterns::kAbsolute && (rest.empty() || rest.front() != '/')) {
    why = "a pattern must be an absolute path";
    return false;
  }
  if (rest.empty()) {
    why = expectedWords(kinds, patterns);
    return false;
  }
  read.pattern = rest;
  entry = std::move(read);
  return true;
}

const Source* findKind(std::span<const Source* const> kinds, std::string_view keyword) {
  for (const Source* source : kinds) {
    if (source->keyword == keyword) return source;
  }
  return nullptr;
}

// Reads the entry of one line into `config`; the reason it cannot otherwise.
[[nodiscard]] bool readConfigLine(std::string_view entry, std::span<const Source* const> kinds, Config& config,
                                  std::string& why) {
  bool optional = false;
  std::string_view rest = entry;
  // `entry` must not be empty, or front() is undefined; parseConfig skips empty lines first. A
  // leading '/' leaves the word empty, and findKind matches that to the plain kind.
  std::string_view word = entry.front() == '/' ? std::string_view() : takeWord(rest);
  if (word == kOptional) {
    optional = true;
    word = rest.empty() || rest.front() == '/' ? std::string_view() : takeWord(rest);
  }
  // "optional min_elements 2" passes by this branch, finds no kind and ends with the absolute-path
  // message.
  if (!optional && word == kMinElements) {
    const std::optional<uint32_t> count = parseCount(rest, kMaxMinElements);
    if (!count) {
      why = std::string(kMinElements) + " takes " + countWords(kMaxMinElements);
      return false;
    }
    config.minElements = count;
    return true;
  }
  if (const Source* source = findKind(kinds, word)) {
    WatchEntry read;
    if (!readEntry(rest, *source, optional, Patterns::kAbsolute, kinds, read, why)) return false;
    config.entries.push_back(std::move(read));
    return true;
  }
  why = optional ? "a pattern must be an absolute path" : expectedWords(kinds, Patterns::kAbsolute);
  return false;
}

}  // namespace

bool parseOperand(std::string_view operand, std::span<const Source* const> kinds, WatchEntry& entry,
                  std::string& why) {
  std::string_view rest = operand;
  std::string_view word = takeWord(rest);
  const bool optional = word == kOptional;
  if (optional) {
    std::string_view after = rest;
    word = takeWord(after);
    // A word after "optional" that is no keyword belongs to the pattern: for "optional a b.pem"
    // `rest` stays "a b.pem" and the cleared word selects the plain kind.
    if (!word.empty() && findKind(kinds, word) != nullptr) rest = after;
    else word = {};
  }
  if (word == kMinElements) {
    why = "an operand is an entry to watch; -m sets " + std::string(kMinElements);
    return false;
  }
  const Source* source = word.empty() ? nullptr : findKind(kinds, word);
  const Source* plain = findKind(kinds, "");
  if (source == nullptr && plain == nullptr) {
    why = expectedWords(kinds, Patterns::kRelativeToo);
    return false;
  }
  if (source == nullptr && !optional) {
    // A bare operand is a pattern as it is, blanks and all.
    entry = {plain, false, std::string(operand), {}};
    return true;
  }
  return readEntry(rest, source == nullptr ? *plain : *source, optional, Patterns::kRelativeToo, kinds, entry, why);
}

namespace {

std::string configWords(std::string_view name) {
  std::string words = "config ";
  metrics::appendQuotedLabelValue(words, name);
  return words;
}

}  // namespace

std::string configTooLarge(std::string_view name) {
  // The shift turns bytes into MiB: 4 << 20 bytes prints as 4.
  return configWords(name) + " is larger than " + std::to_string(kMaxConfigBytes >> 20) +
         " MiB, more than a run reads";
}

ConfigResult parseConfig(std::string_view bytes, std::string_view name, std::span<const Source* const> kinds) {
  ConfigResult result;
  size_t lineNumber = 0;
  while (!bytes.empty()) {
    ++lineNumber;
    const size_t lineFeed = bytes.find('\n');
    std::string_view line = bytes.substr(0, lineFeed);
    // Without a line feed the line was all that remained, so everything is removed and the loop
    // ends.
    bytes.remove_prefix(lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view entry = trimBlanks(withoutComment(line));
    if (entry.empty()) continue;
    std::string why;
    // Looks at the entry, not the line, so a NUL byte inside a comment is passed over.
    if (entry.find('\0') != std::string_view::npos) {
      why = "a line cannot hold a NUL byte";
    } else if (readConfigLine(entry, kinds, result.config, why)) {
      // Entry 10001 gets past this test; the entries are then cleared, so that error comes with an
      // empty list.
      if (result.config.entries.size() <= kMaxConfigEntries) continue;
      result.config.entries.clear();
      result.error = configWords(name) + " holds more than " + std::to_string(kMaxConfigEntries) +
                     " entries, more than a run watches";
      return result;
    }
    std::string& error = result.error;
    metrics::appendEscapedLabelText(error, name);
    error.push_back(':');
    error.append(std::to_string(lineNumber)).append(": ").append(why).append(": ");
    // Quotes the line with its comment, unlike `entry`. The first bad line ends the reading, and
    // entries read before it stay in the result, so `error` has to be checked first.
    metrics::appendQuotedLabelValue(error, trimBlanks(line));
    return result;
  }
  return result;
}

}  // namespace watch
