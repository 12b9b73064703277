/*
 * Turns the prefix functions' answers into all or nothing, by comparing the length of the accepted
 * prefix with that of the whole text.
 */
#include "inspection/testing/base64_whole_text.h"

#include "inspection/pem/base64.h"

namespace base64test {

std::optional<size_t> base64DecodedSize(std::string_view text, pem::VectorLevel level) {
  const pem::Base64Prefix prefix = pem::checkBase64Prefix(text, level);
  if (prefix.length != text.size()) return std::nullopt;
  // May still be empty: a prefix can span the text and yet carry no decoded size.
  return prefix.decodedSize;
}

bool decodeBase64(std::string_view text, std::vector<uint8_t>& out, pem::VectorLevel level) {
  const pem::Base64Prefix prefix = pem::checkBase64Prefix(text, level);
  if (prefix.length != text.size() || !prefix.decodedSize) return false;
  // The decoder gets slack past the result to write into; the second resize cuts it off.
  out.resize(*prefix.decodedSize + pem::kBase64OutputSlack);
  pem::decodeCheckedBase64(text, prefix, out.data(), level);
  out.resize(*prefix.decodedSize);
  return true;
}

std::optional<size_t> decodeBase64To(std::string_view text, uint8_t* out, pem::VectorLevel level) {
  const pem::Base64Prefix prefix = pem::decodeBase64PrefixTo(text, out, level);
  if (prefix.length != text.size()) return std::nullopt;
  return prefix.decodedSize;
}

}  // namespace base64test
