// Every base64 path reads the bytes alike, and the fast PEM search must find
// exactly what the plain reference search finds, also when it decodes in place
// (the same block, label and BEGIN line, and the data untouched when there is
// none); neither may care about CRLF line ends or a leading line of text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "inspection/base64.h"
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

  // In place, and in place with room for any body, as an inspection runs it.
  std::string copy(text);
  PemBlock inPlace;
  FUZZ_CHECK(findFirstPemBlockInPlace(copy, inPlace) == result.found);
  std::string second(text);
  std::vector<uint8_t> room(text.size() / 4 * 3 + kBase64OutputSlack);
  PemBlock inRoom;
  FUZZ_CHECK(findFirstPemBlockInPlace(second, room, inRoom) == result.found);
  if (!result.found) {
    FUZZ_CHECK(copy == text && second == text);
  } else {
    FUZZ_CHECK(std::equal(inPlace.der.begin(), inPlace.der.end(), result.der.begin(), result.der.end()));
    FUZZ_CHECK(std::equal(inRoom.der.begin(), inRoom.der.end(), result.der.begin(), result.der.end()));
    FUZZ_CHECK(inRoom.label == block.label && inRoom.beginOffset == block.beginOffset);
    FUZZ_CHECK(inPlace.label == block.label && inPlace.beginOffset == block.beginOffset);
    FUZZ_CHECK(text.substr(block.beginOffset).starts_with("-----BEGIN "));
    FUZZ_CHECK(block.label.data() == text.data() + block.beginOffset + 11);
  }
  return result;
}

// The bytes as base64 text: every vector path reads the same prefix as the
// scalar one, checked or in one pass, and decodes it to the same bytes.
std::vector<uint8_t> prefixBytes(std::string_view text, Base64Path path, size_t& length) {
  const Base64Prefix checked = checkBase64Prefix(text, path);
  std::vector<uint8_t> room(text.size() / 4 * 3 + kBase64OutputSlack);
  const Base64Prefix onePass = decodeBase64PrefixTo(text, room.data(), path);
  FUZZ_CHECK(checked.length == onePass.length && checked.decodedSize == onePass.decodedSize);
  length = checked.length;
  if (!checked.decodedSize) return {0xee};
  std::vector<uint8_t> out(*checked.decodedSize + kBase64OutputSlack);
  decodeCheckedBase64(text, checked, out.data(), path);
  out.resize(*checked.decodedSize);
  room.resize(*checked.decodedSize);
  FUZZ_CHECK(out == room);
  return out;
}

void checkBase64Paths(std::string_view text) {
  size_t scalarLength = 0;
  const std::vector<uint8_t> scalar = prefixBytes(text, Base64Path::kScalar, scalarLength);
  for (Base64Path path : {Base64Path::kSsse3, Base64Path::kAvx2}) {
    if (!base64PathRuns(path)) continue;
    size_t length = 0;
    FUZZ_CHECK(prefixBytes(text, path, length) == scalar && length == scalarLength);
  }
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
  checkBase64Paths(text);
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
