// The fast PEM search must find exactly what the plain reference search finds,
// also when it decodes in place (the same block, label and BEGIN line, and the
// data untouched when there is none), and neither may care about CRLF line
// ends or a leading line of text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "inspection/pem.h"
#include "inspection/testing/reference_pem.h"

namespace {

struct Found {
  bool found = false;
  std::vector<uint8_t> der;
  bool operator==(const Found&) const = default;
};

Found fast(std::string_view text) {
  Found result;
  PemBlock block;
  result.found = findFirstPemBlock(text, result.der, block);
  if (!result.found) result.der.clear();

  std::string copy(text);
  PemBlock inPlace;
  FUZZ_CHECK(findFirstPemBlockInPlace(copy, inPlace) == result.found);
  if (!result.found) {
    FUZZ_CHECK(copy == text);
  } else {
    FUZZ_CHECK(std::equal(inPlace.der.begin(), inPlace.der.end(), result.der.begin(), result.der.end()));
    FUZZ_CHECK(inPlace.label == block.label && inPlace.beginOffset == block.beginOffset);
    FUZZ_CHECK(text.substr(block.beginOffset).starts_with("-----BEGIN "));
    FUZZ_CHECK(block.label.data() == text.data() + block.beginOffset + 11);
  }
  return result;
}

Found reference(std::string_view text) {
  Found result;
  result.found = referenceFindFirstPemBlock(text, result.der);
  if (!result.found) result.der.clear();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Found expected = reference(text);
  FUZZ_CHECK(fast(text) == expected);

  // A line of text before the data starts no block and hides none.
  std::string prefixed = "Certificate: x\n";
  prefixed.append(text);
  FUZZ_CHECK(fast(prefixed) == expected);

  // Without carriage returns of its own, the data means the same with every
  // line feed turned into CRLF.
  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    crlf.reserve(size + size / 8);
    for (char c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    FUZZ_CHECK(fast(crlf) == expected);
    FUZZ_CHECK(reference(crlf) == expected);
  }
  return 0;
}
