#include "inspection/x509/name_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "inspection/x509/name.h"
#include "inspection/x509/refusal.h"

namespace x509 {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kCutMark = "...";

// Each octet's two digits, for a serial number's run of them.
constexpr std::array<char, 512> makeHexPairs() {
  std::array<char, 512> pairs{};
  for (size_t octet = 0; octet < 256; ++octet) {
    pairs[2 * octet] = kHexDigits[octet >> 4];
    pairs[2 * octet + 1] = kHexDigits[octet & 0xf];
  }
  return pairs;
}

constexpr std::array<char, 512> kHexPairs = makeHexPairs();

// Gathers at most kMaxIdentityTextBytes, the cut mark included, in a buffer
// of its own, then appends them to a string at once. It remembers the last
// character boundary at which the mark still fits, so that when a piece does
// not fit the text goes back there and ends in the mark: an escape or a
// name's pieces are never split, and a run of UTF-8 characters only between
// two of its characters.
class BoundedText {
 public:
  bool full() const { return full_; }
  NameTextNotes notes() const { return {full_, notText_, plain_}; }

  // A piece that is kept whole or not at all.
  void whole(std::string_view piece) {
    if (full_) return;
    if (used_ + piece.size() > kMaxIdentityTextBytes) return cut();
    std::memcpy(buffer_ + used_, piece.data(), piece.size());
    used_ += piece.size();
    if (used_ <= kKeepBytes) keep_ = used_;
  }

  // An escape, kept whole: its backslash is not plain.
  void escape(std::string_view piece) {
    plain_ = false;
    whole(piece);
  }

  // One ASCII character.
  void one(char c) {
    if (full_) return;
    if (used_ == kMaxIdentityTextBytes) return cut();
    buffer_[used_++] = c;
    if (used_ <= kKeepBytes) keep_ = used_;
  }

  // Well-formed UTF-8 characters, which may be cut between two of them.
  void characters(std::string_view run) {
    plain_ = false;
    plainCharacters(run);
  }

  // Characters known to be printable ASCII other than `"` and `\`.
  void plainCharacters(std::string_view run) {
    if (full_) return;
    if (used_ + run.size() > kKeepBytes && used_ < kKeepBytes) {
      size_t boundary = kKeepBytes - used_;
      while (boundary > 0 && (static_cast<uint8_t>(run[boundary]) & 0xc0) == 0x80) --boundary;
      if (boundary > 0) keep_ = used_ + boundary;
    }
    if (used_ + run.size() > kMaxIdentityTextBytes) {
      if (keep_ > used_) std::memcpy(buffer_ + used_, run.data(), keep_ - used_);
      return cut();
    }
    std::memcpy(buffer_ + used_, run.data(), run.size());
    used_ += run.size();
    if (used_ <= kKeepBytes) keep_ = used_;
  }

  // "\XX", RFC 4514's escape of one octet of a value.
  void escapedOctet(uint8_t octet) {
    notText_ = true;
    const char octetEscape[3] = {'\\', kHexDigits[octet >> 4], kHexDigits[octet & 0xf]};
    escape({octetEscape, 3});
  }

  // Octets in hexadecimal, a pair for each, as the "#" form of a value and a
  // serial number write them.
  void hex(der::Input bytes) {
    // Two digits an octet: half the bound's worth of octets fill it.
    if (bytes.size() > kMaxIdentityTextBytes / 2 + 1) bytes = bytes.first(kMaxIdentityTextBytes / 2 + 1);
    if (!full_ && used_ + 2 * bytes.size() <= kKeepBytes) {
      for (const uint8_t byte : bytes) {
        std::memcpy(buffer_ + used_, kHexPairs.data() + 2 * byte, 2);
        used_ += 2;
      }
      keep_ = used_;
      return;
    }
    for (const uint8_t byte : bytes) {
      if (full_) return;
      const char pair[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
      whole({pair, 2});
    }
  }

  size_t writeTo(char* out) const {
    std::memcpy(out, buffer_, used_);
    return used_;
  }

 private:
  static constexpr size_t kKeepBytes = kMaxIdentityTextBytes - kCutMark.size();

  void cut() {
    std::memcpy(buffer_ + keep_, kCutMark.data(), kCutMark.size());
    used_ = keep_ + kCutMark.size();
    full_ = true;
  }

  char buffer_[kMaxIdentityTextBytes];
  size_t used_ = 0;
  size_t keep_ = 0;  // bytes up to the last boundary where the mark fits
  bool full_ = false;
  bool notText_ = false;  // an octet was escaped as no character
  bool plain_ = true;     // only printable ASCII without `"` or `\` so far
};

// A short name at the end of kRoom octets, so that a plain name's text takes
// it in one copy of fixed size that ends where the name does: what the copy
// writes before the name lands in room that text keeps for it.
struct PaddedName {
  static constexpr size_t kRoom = 24;

  constexpr PaddedName() = default;
  constexpr PaddedName(std::string_view name) : size(name.size()) {
    for (size_t i = 0; i < size; ++i) octets[kRoom - size + i] = name[i];
  }

  std::string_view text() const { return {octets.data() + kRoom - size, size}; }

  std::array<char, kRoom> octets{};
  size_t size = 0;  // 0: no short name
};

// An attribute type written by its short name, as OpenSSL's RFC2253 option
// writes the ones it knows; any other is written as its dotted OID.
struct ShortName {
  der::Input oid;  // the OBJECT IDENTIFIER's contents
  PaddedName name;
};

// The attributes of X.520 (2.5.4.n), by n.
constexpr std::string_view attributeName(uint8_t number) {
  switch (number) {
    case 3: return "CN";
    case 4: return "SN";
    case 5: return "serialNumber";
    case 6: return "C";
    case 7: return "L";
    case 8: return "ST";
    case 9: return "street";
    case 10: return "O";
    case 11: return "OU";
    case 12: return "title";
    case 13: return "description";
    case 15: return "businessCategory";
    case 17: return "postalCode";
    case 18: return "postOfficeBox";
    case 20: return "telephoneNumber";
    case 41: return "name";
    case 42: return "GN";
    case 43: return "initials";
    case 44: return "generationQualifier";
    case 46: return "dnQualifier";
    case 65: return "pseudonym";
    case 72: return "role";
    case 97: return "organizationIdentifier";
    default: return {};
  }
}

constexpr uint8_t kEmailAddress[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x01};
constexpr uint8_t kUnstructuredName[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x02};
constexpr uint8_t kUserId[] = {0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x01};
constexpr uint8_t kDomainComponent[] = {0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x19};
constexpr uint8_t kJurisdictionLocality[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3c, 0x02, 0x01, 0x01};
constexpr uint8_t kJurisdictionState[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3c, 0x02, 0x01, 0x02};
constexpr uint8_t kJurisdictionCountry[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3c, 0x02, 0x01, 0x03};

constexpr ShortName kOtherNames[] = {
    {der::Input(kEmailAddress, sizeof kEmailAddress), PaddedName("emailAddress")},
    {der::Input(kDomainComponent, sizeof kDomainComponent), PaddedName("DC")},
    {der::Input(kUserId, sizeof kUserId), PaddedName("UID")},
    {der::Input(kUnstructuredName, sizeof kUnstructuredName), PaddedName("unstructuredName")},
    {der::Input(kJurisdictionLocality, sizeof kJurisdictionLocality), PaddedName("jurisdictionL")},
    {der::Input(kJurisdictionState, sizeof kJurisdictionState), PaddedName("jurisdictionST")},
    {der::Input(kJurisdictionCountry, sizeof kJurisdictionCountry), PaddedName("jurisdictionC")},
};

// attributeName as a table, for the arcs an OID's last octet holds.
constexpr std::array<PaddedName, 128> makeAttributeNames() {
  std::array<PaddedName, 128> names{};
  for (size_t number = 0; number < names.size(); ++number) names[number] = attributeName(static_cast<uint8_t>(number));
  return names;
}

constexpr std::array<PaddedName, 128> kAttributeNames = makeAttributeNames();
constexpr PaddedName kNoShortName;

const PaddedName& otherShortName(der::Input oid) {
  for (const ShortName& known : kOtherNames) {
    if (known.oid == oid) return known.name;
  }
  return kNoShortName;
}

inline const PaddedName& shortName(der::Input oid) {
  if (oid.size() == 3 && oid[0] == 0x55 && oid[1] == 0x04) {
    return oid[2] < 0x80 ? kAttributeNames[oid[2]] : kNoShortName;
  }
  return otherShortName(oid);
}

// The OID's arcs in decimal, "2.5.4.3". An arc beyond 64 bits, which no
// registered attribute has, is written in the "#" form of its octets.
void appendDottedOid(BoundedText& text, der::Input oid) {
  uint64_t arc = 0;
  for (const uint8_t octet : oid) {
    if (arc > (UINT64_MAX >> 7)) {
      text.whole("#");
      return text.hex(oid);
    }
    arc = (octet & 0x80) != 0 ? (arc << 7) | (octet & 0x7fu) : 0;
  }
  char digits[24];
  bool first = true;
  for (const uint8_t octet : oid) {
    arc = (arc << 7) | (octet & 0x7fu);
    if ((octet & 0x80) != 0) continue;
    uint64_t value = arc;
    if (first) {
      const uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      text.whole(top == 0 ? "0." : top == 1 ? "1." : "2.");
      value = arc - top * 40;
      first = false;
    } else {
      text.whole(".");
    }
    size_t length = 0;
    do {
      digits[sizeof digits - 1 - length++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    text.whole({digits + sizeof digits - length, length});
    arc = 0;
  }
}

// When an ASCII character of a value is escaped: always (RFC 4514's
// specials and the control characters), first in the value, or last.
constexpr uint8_t kAlways = 1;
constexpr uint8_t kFirst = 2;
constexpr uint8_t kLast = 4;

constexpr std::array<uint8_t, 128> makeEscapes() {
  std::array<uint8_t, 128> escapes{};
  for (size_t c = 0; c < 0x20; ++c) escapes[c] = kAlways;
  escapes[0x7f] = kAlways;
  for (char c : std::string_view(",+\"\\<>;")) escapes[static_cast<uint8_t>(c)] = kAlways;
  escapes['#'] = kFirst;
  escapes[' '] = kFirst | kLast;
  return escapes;
}

constexpr std::array<uint8_t, 128> kEscapes = makeEscapes();

// Where an octet keeps a value of a string type whose ASCII octets are
// themselves from being copied as it is: anywhere (what is not printable
// ASCII, and what is escaped always), first in it, or last.
constexpr uint8_t kNotPlainAnywhere = 1;
constexpr uint8_t kNotPlainFirst = 2;
constexpr uint8_t kNotPlainLast = 4;

constexpr std::array<uint8_t, 256> makeNotPlain() {
  std::array<uint8_t, 256> notPlain{};
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t escapes = c < 0x80 ? kEscapes[c] : 0;
    if (c < 0x20 || c >= 0x7f || (escapes & kAlways) != 0) notPlain[c] = kNotPlainAnywhere;
    if ((escapes & kFirst) != 0) notPlain[c] |= kNotPlainFirst;
    if ((escapes & kLast) != 0) notPlain[c] |= kNotPlainLast;
  }
  return notPlain;
}

constexpr std::array<uint8_t, 256> kNotPlain = makeNotPlain();

// Whether a value of a string type whose ASCII octets are themselves (all but
// BMPString) is written as its octets, unescaped: the common case, checked in
// one pass and then copied at once. Inlined, since a call and the registers
// saved around it cost a fifth of the check of a usual value.
[[gnu::always_inline]] inline bool isPlainValue(der::Input value) {
  if (value.empty()) return false;
  const uint8_t* at = value.data();
  const size_t size = value.size();
  // The first and last octets' rules at once, anywhere included.
  const uint8_t ends = (kNotPlain[at[0]] & (kNotPlainAnywhere | kNotPlainFirst)) |
                       (kNotPlain[at[size - 1]] & (kNotPlainAnywhere | kNotPlainLast));
  if (size < 4) return (ends | (kNotPlain[at[size / 2]] & kNotPlainAnywhere)) == 0;
  // Four octets a step, a name's values being some tens of octets; the last
  // step, over the last four, may look at some again.
  const auto four = [](const uint8_t* from) {
    return (kNotPlain[from[0]] | kNotPlain[from[1]] | kNotPlain[from[2]] | kNotPlain[from[3]]) & kNotPlainAnywhere;
  };
  if (ends != 0) return false;
  for (const uint8_t* const last = at + size - 4; at < last; at += 4) {
    if (four(at) != 0) return false;
  }
  return four(value.end() - 4) == 0;
}

// Writes one value's characters, escaping as OpenSSL's RFC2253 option does
// (without escaping UTF-8 octets as that option also does by default): the
// specials of RFC 4514 behind a backslash, a leading "#" or space and a
// trailing space likewise, and control characters (C0, DEL and C1) as "\XX"
// of their UTF-8 octets. Runs that need no escape are appended at once.
class ValueWriter {
 public:
  explicit ValueWriter(BoundedText& text) : text_(text) {}

  // One character of the value, from a decoded string type. `last` tells
  // whether it ends the value.
  void character(uint32_t codePoint, bool last) {
    if (codePoint < 0x80) {
      const char ascii = static_cast<char>(codePoint);
      asciiCharacter(ascii, last);
    } else if (codePoint < 0xa0) {
      text_.escapedOctet(static_cast<uint8_t>(0xc0 | (codePoint >> 6)));
      text_.escapedOctet(static_cast<uint8_t>(0x80 | (codePoint & 0x3f)));
    } else {
      char utf8[4];
      size_t length = 0;
      if (codePoint < 0x800) {
        utf8[length++] = static_cast<char>(0xc0 | (codePoint >> 6));
      } else if (codePoint < 0x10000) {
        utf8[length++] = static_cast<char>(0xe0 | (codePoint >> 12));
        utf8[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
      } else {
        utf8[length++] = static_cast<char>(0xf0 | (codePoint >> 18));
        utf8[length++] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        utf8[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
      }
      utf8[length++] = static_cast<char>(0x80 | (codePoint & 0x3f));
      text_.characters({utf8, length});
    }
    first_ = false;
  }

  // A UTF8String's contents: well-formed sequences are copied, any octet
  // that starts none is escaped.
  void utf8(der::Input value) {
    size_t runStart = 0;
    size_t i = 0;
    while (i < value.size() && !text_.full()) {
      const uint8_t byte = value[i];
      if (byte < 0x80) {
        if (!needsEscape(byte, i == 0, i + 1 == value.size())) {
          ++i;
          continue;
        }
        flush(value, runStart, i);
        asciiCharacter(static_cast<char>(byte), i + 1 == value.size());
        runStart = ++i;
        continue;
      }
      const size_t length = utf8SequenceLength(value, i);
      // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
      if (length != 0 && !(length == 2 && byte == 0xc2 && value[i + 1] < 0xa0)) {
        i += length;
        continue;
      }
      flush(value, runStart, i);
      const size_t escaped = length == 0 ? 1 : length;
      for (size_t k = 0; k < escaped; ++k) text_.escapedOctet(value[i + k]);
      runStart = i += escaped;
    }
    flush(value, runStart, i);
  }

  // A string type of one octet a character, read as Latin-1 as OpenSSL
  // reads a TeletexString.
  void latin1(der::Input value) {
    size_t runStart = 0;
    size_t i = 0;
    while (i < value.size() && !text_.full()) {
      const uint8_t byte = value[i];
      if (byte < 0x80 && !needsEscape(byte, i == 0, i + 1 == value.size())) {
        ++i;
        continue;
      }
      flush(value, runStart, i);
      character(byte, i + 1 == value.size());
      runStart = ++i;
    }
    flush(value, runStart, i);
  }

  // A BMPString: UTF-16BE, surrogate pairs joined; a lone surrogate is
  // escaped as the octets it would take, and an odd last octet alone.
  void bmp(der::Input value) {
    size_t i = 0;
    for (; i + 1 < value.size() && !text_.full(); i += 2) {
      const uint32_t unit = (uint32_t{value[i]} << 8) | value[i + 1];
      if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < value.size()) {
        const uint32_t low = (uint32_t{value[i + 2]} << 8) | value[i + 3];
        if (low >= 0xdc00 && low < 0xe000) {
          i += 2;
          character(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00), i + 2 >= value.size());
          continue;
        }
      }
      if (unit >= 0xd800 && unit < 0xe000) {
        text_.escapedOctet(static_cast<uint8_t>(0xe0 | (unit >> 12)));
        text_.escapedOctet(static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3f)));
        text_.escapedOctet(static_cast<uint8_t>(0x80 | (unit & 0x3f)));
        first_ = false;
        continue;
      }
      character(unit, i + 2 >= value.size());
    }
    if (i < value.size() && !text_.full()) text_.escapedOctet(value[i]);
  }

 private:
  static bool needsEscape(uint8_t byte, bool first, bool last) {
    const uint8_t when = kEscapes[byte];
    return when != 0 && ((when & kAlways) != 0 || (first && (when & kFirst) != 0) || (last && (when & kLast) != 0));
  }

  void asciiCharacter(char ascii, bool last) {
    const auto byte = static_cast<uint8_t>(ascii);
    if (!needsEscape(byte, first_, last)) {
      text_.one(ascii);
    } else if (byte < 0x20 || byte == 0x7f) {
      text_.escapedOctet(byte);
    } else {
      const char escape[2] = {'\\', ascii};
      text_.escape({escape, 2});
    }
    first_ = false;
  }

  void flush(der::Input value, size_t from, size_t to) {
    if (to > from) {
      text_.characters(value.subspan(from, to - from).text());
      first_ = false;
    }
  }

  BoundedText& text_;
  bool first_ = true;
};

// The string types whose ASCII octets are themselves, all but BMPString.
bool isOctetStringType(der::Tag tag) {
  switch (tag) {
    case der::kUtf8String:
    case der::kPrintableString:
    case der::kIa5String:
    case der::kNumericString:
    case der::kTeletexString:
      return true;
    default:
      return false;
  }
}

// The usual name: attributes that all have a short name, values that are all
// plain, a text within the bound. Its text is then its pieces as they are,
// with no cut, escape or decoding, and is written in one walk, from the end
// of a buffer since the text starts with the last attribute. False, with
// nothing written, for any other name.
bool writePlainNameText(char* out, size_t& written, der::Input name) {
  // The text is [start, sizeof buffer), never closer to the front than a
  // short name's room.
  char buffer[PaddedName::kRoom + kMaxIdentityTextBytes];
  size_t start = sizeof buffer;
  bool endsText = true;
  Refusal unused;
  const bool plain = walkName(name, unused, [&](const NameAttribute& attribute) {
    const PaddedName& type = shortName(attribute.type);
    const der::Input value = attribute.value;
    // "type=value", then the separator from the attribute written before it.
    const size_t size = type.size + 1 + value.size() + (endsText ? 0 : 1);
    if (type.size == 0 || !isOctetStringType(attribute.tag) || size > start - PaddedName::kRoom ||
        !isPlainValue(value)) {
      return false;
    }
    start -= size;
    char* at = buffer + start + type.size;
    std::memcpy(at - PaddedName::kRoom, type.octets.data(), PaddedName::kRoom);
    *at++ = '=';
    std::memcpy(at, value.data(), value.size());
    if (!endsText) at[value.size()] = attribute.startsRdn ? ',' : '+';
    endsText = false;
    return true;
  });
  if (!plain) return false;
  written = sizeof buffer - start;
  std::memcpy(out, buffer + start, written);
  return true;
}

void appendAttribute(BoundedText& text, const NameAttribute& attribute) {
  const std::string_view name = shortName(attribute.type).text();
  if (name.empty()) {
    appendDottedOid(text, attribute.type);
  } else {
    text.whole(name);
  }
  text.one('=');
  ValueWriter value(text);
  // Each octet of a one-octet type or of UTF-8, and each two of a BMPString,
  // writes at least one byte, so that what lies past the bound's worth of
  // them would be cut: a long value costs no more than a short one.
  const der::Input contents = attribute.value;
  const size_t octets = contents.size() < kMaxIdentityTextBytes + 1 ? contents.size() : kMaxIdentityTextBytes + 1;
  const size_t pairs = contents.size() < 2 * octets ? contents.size() : 2 * octets;
  if (!name.empty()) {
    if (isOctetStringType(attribute.tag) && isPlainValue(contents.first(octets))) {
      return text.plainCharacters(contents.first(octets).text());
    }
    switch (attribute.tag) {
      case der::kUtf8String:
        return value.utf8(contents.first(octets));
      case der::kPrintableString:
      case der::kIa5String:
      case der::kNumericString:
      case der::kTeletexString:
        return value.latin1(contents.first(octets));
      case der::kBmpString:
        return value.bmp(contents.first(pairs));
      default:
        break;
    }
  }
  // An attribute OpenSSL does not know, or a value of another type: "#" and
  // the hexadecimal of the value's DER, as RFC 4514 writes values it cannot
  // show as text.
  text.whole("#");
  text.hex(attribute.element);
}

}  // namespace

// The text starts with the Name's last attribute. The walk keeps the last
// kKept attributes in a ring; each written attribute takes at least three
// bytes ("C=" and a separator), so kKept of them fill the bound and no
// attribute the ring lost could have been written.
NameTextNotes writeNameText(char* out, size_t& size, der::Input name) {
  if (writePlainNameText(out, size, name)) return {};
  constexpr size_t kKept = 128;
  static_assert(3 * kKept - 1 > kMaxIdentityTextBytes);
  // Left uninitialised: each slot is written before it is read.
  union Slot {
    Slot() {}
    NameAttribute attribute;
  };
  Slot kept[kKept];
  size_t count = 0;
  Refusal unused;
  const bool wellFormed = walkName(name, unused, [&](const NameAttribute& attribute) {
    kept[count++ % kKept].attribute = attribute;
    return true;
  });
  BoundedText text;
  if (!wellFormed) {
    // Never the case for a certificate's own names, which the parser read.
    text.whole("#");
    text.hex(name);
    size = text.writeTo(out);
    return text.notes();
  }
  const size_t oldest = count > kKept ? count - kKept : 0;
  for (size_t i = count; i > oldest && !text.full(); --i) {
    const NameAttribute& attribute = kept[(i - 1) % kKept].attribute;
    if (i < count) text.one(kept[i % kKept].attribute.startsRdn ? ',' : '+');
    appendAttribute(text, attribute);
  }
  size = text.writeTo(out);
  return text.notes();
}

NameTextNotes appendNameText(std::string& out, der::Input name) {
  char text[kMaxIdentityTextBytes];
  size_t size = 0;
  const NameTextNotes notes = writeNameText(text, size, name);
  out.append(text, size);
  return notes;
}

char* writeSerialText(char* out, der::Input serial) {
  // The octet that keeps a high first bit positive is not part of the number.
  if (serial.size() > 1 && serial.front() == 0) serial = serial.skipFirst(1);
  if (2 * serial.size() <= kMaxIdentityTextBytes) {
    // Within the bound, as nearly every serial is: its pairs and no more,
    // four octets a step.
    const auto pair = [&out](uint8_t byte) {
      std::memcpy(out, kHexPairs.data() + 2 * size_t{byte}, 2);
      out += 2;
    };
    const uint8_t* at = serial.data();
    for (const uint8_t* const fours = at + serial.size() / 4 * 4; at < fours; at += 4) {
      pair(at[0]);
      pair(at[1]);
      pair(at[2]);
      pair(at[3]);
    }
    for (; at < serial.end(); ++at) pair(*at);
    return out;
  }
  BoundedText text;
  text.hex(serial);
  return out + text.writeTo(out);
}

void appendSerialText(std::string& out, der::Input serial) {
  char text[kMaxIdentityTextBytes];
  out.append(text, writeSerialText(text, serial));
}

}  // namespace x509
