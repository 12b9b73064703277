#include "inspection/testing/reference_pem.h"

#include <string>

namespace {

struct Line {
  size_t start;      // first byte of the line
  std::string_view text;  // without line feed, the carriage return before it, trailing blanks
};

std::vector<Line> splitLines(std::string_view data) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    bool ended = lf != std::string_view::npos;
    size_t stop = ended ? lf : data.size();
    std::string_view text = data.substr(start, stop - start);
    if (ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    lines.push_back({start, text});
    start = ended ? lf + 1 : data.size();
  }
  return lines;
}

bool decode(std::string_view body, std::vector<uint8_t>& out) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string chars;
  for (char c : body) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') chars += c;
  }
  if (chars.size() % 4 != 0) return false;
  size_t pads = 0;
  while (pads < chars.size() && chars[chars.size() - 1 - pads] == '=') ++pads;
  if (pads > 2) return false;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < chars.size(); i += 4) {
    unsigned value = 0;
    for (size_t j = 0; j < 4; ++j) {
      size_t digit = 0;
      if (i + j < chars.size() - pads) {
        digit = alphabet.find(chars[i + j]);
        if (digit == std::string::npos) return false;
      }
      value = value << 6 | static_cast<unsigned>(digit);
    }
    bytes.push_back(static_cast<uint8_t>(value >> 16));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  bytes.resize(bytes.size() - pads);
  out = bytes;
  return true;
}

}  // namespace

bool referenceFindFirstPemBlock(std::string_view data, std::vector<uint8_t>& der) {
  const std::string_view begin = "-----BEGIN ";
  const std::string_view end = "-----END ";
  const std::string_view dashes = "-----";
  std::vector<Line> lines = splitLines(data);
  size_t i = 0;
  while (i < lines.size()) {
    // Steps 1 and 2: a BEGIN line at a line start that ends with dashes.
    std::string_view raw = data.substr(lines[i].start);
    std::string_view text = lines[i].text;
    if (!raw.starts_with(begin) || text.size() < begin.size() + dashes.size() ||
        !text.ends_with(dashes)) {
      ++i;
      continue;
    }
    std::string_view label = text.substr(begin.size(), text.size() - begin.size() - dashes.size());

    // Step 3: header lines hold ":".
    size_t j = i + 1;
    while (j < lines.size() && lines[j].text.find(':') != std::string_view::npos) ++j;
    if (j == lines.size()) return false;
    bool hasHeaders = j > i + 1;

    // Step 4: the first line starting with "-----END " after the header lines,
    // but not the one right after them.
    size_t k = hasHeaders ? j + 1 : j;
    while (k < lines.size() && !data.substr(lines[k].start).starts_with(end)) ++k;
    bool found = k < lines.size() &&
                 lines[k].text == std::string(end) + std::string(label) + std::string(dashes);

    // Step 5: the body lies between the header lines and the end line.
    if (found) {
      std::string_view body = data.substr(lines[j].start, lines[k].start - lines[j].start);
      if (decode(body, der)) return true;
    }
    // Step 6: resume after the BEGIN line and its header lines.
    i = j;
  }
  return false;
}
