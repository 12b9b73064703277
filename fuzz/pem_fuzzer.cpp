// Every vector level reads the bytes alike, as base64 and as PEM: at each
// level the fast PEM search must find exactly what the plain reader finds,
// also when it decodes in place (the same block, label and BEGIN line, and
// the data untouched when there is
// none); neither may care about CRLF line ends or a leading line of text.
// When there is no block, the plain reader's reason names lines and texts
// that the data holds where it says, and it is what the companion prints.
// Walking every block finds the first-block search's block first, and as the
// first certificate block when its label is a certificate's; each block in
// order, on the line the text had it on, whether decoded in the room or over
// its text, and the same after the first block as from the start; and every
// level walks the same blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "inspection/explain/explain.h"
#include "inspection/inspect.h"
#include "inspection/pem/base64.h"
#include "inspection/pem/pem.h"
#include "inspection/pem/plain_pem.h"

namespace {

struct Found {
  bool found = false;
  std::vector<uint8_t> der;
  bool operator==(const Found&) const = default;
};

Found fast(std::string_view text, pem::VectorLevel level) {
  Found result;
  pem::PemBlock block;
  result.found = pem::findFirstPemBlock(text, result.der, block, level);
  if (!result.found) result.der.clear();

  // In place, and in place with room for any body, as an inspection runs it.
  std::string copy(text);
  pem::PemBlock inPlace;
  FUZZ_CHECK(pem::findFirstPemBlockInPlace(copy, inPlace, level) == result.found);
  std::string second(text);
  std::vector<uint8_t> room(text.size() / 4 * 3 + pem::kBase64OutputSlack);
  pem::PemBlock inRoom;
  FUZZ_CHECK(pem::findFirstPemBlockInPlace(second, room, inRoom, level) == result.found);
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

// The bytes as base64 text: every vector level reads the same prefix as the
// scalar one, checked or in one pass, and decodes it to the same bytes.
std::vector<uint8_t> prefixBytes(std::string_view text, pem::VectorLevel level, size_t& length) {
  const pem::Base64Prefix checked = pem::checkBase64Prefix(text, level);
  std::vector<uint8_t> room(text.size() / 4 * 3 + pem::kBase64OutputSlack);
  const pem::Base64Prefix onePass = pem::decodeBase64PrefixTo(text, room.data(), level);
  FUZZ_CHECK(checked.length == onePass.length && checked.decodedSize == onePass.decodedSize);
  length = checked.length;
  if (!checked.decodedSize) return {0xee};
  std::vector<uint8_t> out(*checked.decodedSize + pem::kBase64OutputSlack);
  pem::decodeCheckedBase64(text, checked, out.data(), level);
  out.resize(*checked.decodedSize);
  room.resize(*checked.decodedSize);
  FUZZ_CHECK(out == room);
  return out;
}

void checkBase64Levels(std::string_view text, const std::vector<pem::VectorLevel>& levels) {
  size_t scalarLength = 0;
  const std::vector<uint8_t> scalar = prefixBytes(text, pem::VectorLevel::kScalar, scalarLength);
  for (pem::VectorLevel level : levels) {
    size_t length = 0;
    FUZZ_CHECK(prefixBytes(text, level, length) == scalar && length == scalarLength);
  }
}

struct Walked {
  std::string label;
  size_t beginOffset;
  size_t line;
  std::vector<uint8_t> der;
  bool operator==(const Walked&) const = default;
};

std::vector<Walked> walk(pem::PemBlocks& blocks) {
  std::vector<Walked> found;
  pem::PemBlock block;
  size_t line = 0;
  while (blocks.next(block, line)) {
    found.push_back({std::string(block.label), block.beginOffset, line, {block.der.begin(), block.der.end()}});
  }
  FUZZ_CHECK(!blocks.next(block, line));
  return found;
}

std::vector<Walked> checkBlocks(std::string_view text, pem::VectorLevel level) {
  std::string inRoom(text);
  std::vector<uint8_t> room(text.size() / 4 * 3 + pem::kBase64OutputSlack);
  pem::PemBlocks roomy(inRoom, room, level);
  const std::vector<Walked> blocks = walk(roomy);
  std::string inPlace(text);
  pem::PemBlocks tight(inPlace, {}, level);
  FUZZ_CHECK(walk(tight) == blocks);

  // The bundle's bound: its exact count, and the BEGIN lines above it.
  const size_t certificateCount = static_cast<size_t>(
      std::count_if(blocks.begin(), blocks.end(), [](const Walked& block) { return pem::isCertificateLabel(block.label); }));
  FUZZ_CHECK(pem::countCertificateBlocks(text, blocks.size() + 1, level) == certificateCount);
  FUZZ_CHECK(pem::countCertificateBeginLines(text, blocks.size() + 1) >= certificateCount);
  // Counted over the text's start, as a step of a read leaves it, and carried on from where that count ended.
  for (const size_t cut : {text.size() / 3, text.size() / 2, text.size() - (text.empty() ? 0 : 1)}) {
    const pem::CertificateBlockCount start = pem::countCompleteCertificateBlocks(text.substr(0, cut), blocks.size() + 1, level);
    FUZZ_CHECK(start.end <= cut);
    FUZZ_CHECK(start.certificates + pem::countCertificateBlocks(text.substr(start.end), blocks.size() + 1, level) ==
               certificateCount);
    // The BEGIN lines too, which may reach the limit: the count carried on is to what the start left of it.
    const size_t limit = blocks.size() + 1;
    const pem::CertificateBlockCount begins = pem::countArrivedCertificateBeginLines(text.substr(0, cut), limit);
    FUZZ_CHECK(begins.end <= cut && begins.certificates <= limit);
    FUZZ_CHECK(begins.certificates + pem::countCertificateBeginLines(text.substr(begins.end), limit - begins.certificates) ==
               pem::countCertificateBeginLines(text, limit));
  }

  size_t lines = 1;
  size_t counted = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Walked& block = blocks[i];
    FUZZ_CHECK(text.substr(block.beginOffset).starts_with("-----BEGIN " + block.label + "-----"));
    FUZZ_CHECK(i == 0 || block.beginOffset > blocks[i - 1].beginOffset);
    lines += static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                            text.begin() + static_cast<std::ptrdiff_t>(block.beginOffset), '\n'));
    counted = block.beginOffset;
    FUZZ_CHECK(block.line == lines);
  }

  std::vector<uint8_t> der;
  pem::PemBlock first;
  const bool found = pem::findFirstPemBlock(text, der, first, level);
  FUZZ_CHECK(found == !blocks.empty());
  if (!found) return blocks;
  FUZZ_CHECK(blocks[0].beginOffset == first.beginOffset && blocks[0].der == der);

  std::string again(text);
  pem::PemBlock inPlaceFirst;
  FUZZ_CHECK(pem::findFirstPemBlockInPlace(again, inPlaceFirst, level));
  pem::PemBlocks rest(again, {}, inPlaceFirst, level);
  FUZZ_CHECK(walk(rest) == std::vector<Walked>(blocks.begin() + 1, blocks.end()));

  std::string certificates(text);
  inspection::CertificateBlocks certificateBlocks(certificates, room, level);
  inspection::CertificateBlock certificate;
  const bool anyCertificate = certificateBlocks.next(certificate);
  if (pem::isCertificateLabel(first.label)) {
    FUZZ_CHECK(anyCertificate && certificate.position == 1 && certificate.line == blocks[0].line);
    FUZZ_CHECK(certificate.block.beginOffset == first.beginOffset && certificate.block.label == first.label);
    FUZZ_CHECK(std::equal(certificate.block.der.begin(), certificate.block.der.end(), der.begin(), der.end()));
  }
  return blocks;
}

Found plain(std::string_view text) {
  Found result;
  pem::PemBlock block;
  pem::NoBlock why;
  result.found = pem::readFirstPemBlock(text, result.der, block, why);
  if (!result.found) result.der.clear();
  return result;
}

size_t lineOf(std::string_view text, size_t offset) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The plain reader against the fast search on `text`: the same block, or,
// when there is none, a reason whose lines and texts are where it says and
// which the companion prints for the bytes.
Found checkPlainReader(std::string_view text, pem::VectorLevel level) {
  Found result;
  pem::PemBlock block;
  pem::NoBlock why;
  result.found = pem::readFirstPemBlock(text, result.der, block, why);
  std::vector<uint8_t> der;
  pem::PemBlock fast;
  FUZZ_CHECK(pem::findFirstPemBlock(text, der, fast, level) == result.found);
  if (result.found) {
    FUZZ_CHECK(block.label == fast.label && block.beginOffset == fast.beginOffset && block.endOffset == fast.endOffset);
    return result;
  }
  result.der.clear();

  size_t firstBegin = 0;
  while (firstBegin < text.size() && !text.substr(firstBegin).starts_with("-----BEGIN ")) {
    const size_t lf = text.find('\n', firstBegin);
    firstBegin = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  const bool hasBeginLine = firstBegin < text.size();
  FUZZ_CHECK(hasBeginLine == (why.beginLine != 0));
  if (hasBeginLine) {
    FUZZ_CHECK(why.beginLine == lineOf(text, firstBegin));
    FUZZ_CHECK(why.line == 0 || why.line > why.beginLine);
  }
  for (std::string_view quoted : {why.text, why.label}) {
    if (quoted.data() == nullptr) continue;
    FUZZ_CHECK(quoted.data() >= text.data() && quoted.data() + quoted.size() <= text.data() + text.size());
  }
  if (why.text.data() != nullptr) {
    FUZZ_CHECK(lineOf(text, static_cast<size_t>(why.text.data() - text.data())) == why.line);
  }
  if (why.label.data() != nullptr) {
    FUZZ_CHECK(lineOf(text, static_cast<size_t>(why.label.data() - text.data())) == why.beginLine);
  }

  std::string bytes(text);
  std::vector<uint8_t> room(inspection::kDecodeRoomBytes);
  const inspection::InspectionDetail detail = inspection::inspectCertificateBytes(bytes, room, level);
  FUZZ_CHECK(explain::explainBytesInspection(bytes, detail) == explain::describeNoBlock(why));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<pem::VectorLevel> levels = pem::supportedVectorLevels();
  checkBase64Levels(text, levels);
  Found expected = checkPlainReader(text, pem::detectVectorLevel());
  // A line of text before the data starts no block and hides none.
  std::string prefixed = "Certificate: x\n";
  prefixed.append(text);
  // Without carriage returns of its own, the data means the same with every
  // line feed turned into CRLF.
  const bool crlfToo = text.find('\r') == std::string_view::npos;
  std::string crlf;
  if (crlfToo) {
    crlf.reserve(size + size / 8);
    for (char c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    FUZZ_CHECK(plain(crlf) == expected);
  }

  const std::vector<Walked> blocks = checkBlocks(text, pem::VectorLevel::kScalar);
  for (pem::VectorLevel level : levels) {
    FUZZ_CHECK(fast(text, level) == expected);
    FUZZ_CHECK(fast(prefixed, level) == expected);
    if (crlfToo) FUZZ_CHECK(fast(crlf, level) == expected);
    if (level != pem::VectorLevel::kScalar) FUZZ_CHECK(checkBlocks(text, level) == blocks);
  }
  return 0;
}
