#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "inspection/x509/refusal.h"

namespace explain {

// Why the certificate parser refused `der`, in words an operator can act on:
// the rule, the field and the byte where it failed; `block` names where the
// DER came from ("the PEM block on line 3"), or is empty.
std::string describeRefusal(const x509::Refusal& refusal, std::span<const uint8_t> der, std::string_view block = {});

// `text` with each {brace} in it replaced by fill(brace), the brace's name
// without its braces.
template <class Fill>
std::string fillBraces(std::string_view text, Fill fill) {
  std::string out;
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{')) {
    size_t close = text.find('}', open);
    out.append(text.substr(0, open)).append(fill(text.substr(open + 1, close - open - 1)));
    text.remove_prefix(close + 1);
  }
  return out.append(text);
}

// `text` between double quotes, anything but printable ASCII as \xNN, cut
// after 80 bytes.
std::string quoteForReason(std::string_view text);

}  // namespace explain
