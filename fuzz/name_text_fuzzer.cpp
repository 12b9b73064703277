// Any bytes taken as a Name's contents, and as a serial number's, are written
// after what the text already held as valid UTF-8 of at most the bound, with
// no raw control character, which a label value or a terminal would carry on;
// a cut text ends in the mark, and a plain one needs no quoting. A serial is hexadecimal digits alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "inspection/x509/name.h"
#include "inspection/x509/name_text.h"

namespace {

void checkText(const std::string& out, std::string_view prefix) {
  FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
  const std::string_view text = std::string_view(out).substr(prefix.size());
  FUZZ_CHECK(text.size() <= x509::kMaxIdentityTextBytes);
  FUZZ_CHECK(x509::isValidUtf8(der::Input(text)));
  for (const char c : text) FUZZ_CHECK(static_cast<uint8_t>(c) >= 0x20 && c != 0x7f);
  // C1 controls, U+0080 to U+009F, are escaped too.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    FUZZ_CHECK(!(static_cast<uint8_t>(text[i]) == 0xc2 && static_cast<uint8_t>(text[i + 1]) < 0xa0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const der::Input bytes(data, size);
  const std::string_view prefix = "label=\"";
  std::string out(prefix);
  const x509::NameTextNotes notes = x509::appendNameText(out, bytes);
  checkText(out, prefix);
  // A plain text is one that label quoting keeps as it is; a cut one ends in the mark.
  const std::string_view text = std::string_view(out).substr(prefix.size());
  if (notes.plain) {
    for (const char c : text) FUZZ_CHECK(c >= 0x20 && c < 0x7f && c != '"' && c != '\\');
  }
  if (notes.cut) FUZZ_CHECK(text.ends_with("..."));

  std::string serial(prefix);
  x509::appendSerialText(serial, bytes);
  checkText(serial, prefix);
  std::string_view digits = std::string_view(serial).substr(prefix.size());
  if (digits.ends_with("...")) {
    FUZZ_CHECK(digits.size() > x509::kMaxIdentityTextBytes - 4);
    digits.remove_suffix(3);
  }
  FUZZ_CHECK(digits.size() % 2 == 0);
  FUZZ_CHECK(digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos);
  return 0;
}
