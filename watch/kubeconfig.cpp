#include "watch/kubeconfig.h"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "inspection/explain/explain.h"
#include "inspection/inspect.h"
#include "inspection/pem/base64.h"

namespace watch {

namespace {

// Indexed by KubeconfigList.
constexpr std::string_view kListKeys[] = {"clusters", "users"};
constexpr std::string_view kEntryKeys[] = {"cluster", "user"};
constexpr std::string_view kDataKeys[] = {"certificate-authority-data", "client-certificate-data"};
constexpr std::string_view kFileKeys[] = {"certificate-authority", "client-certificate"};
constexpr std::string_view kNameKey = "name";

// The parser's input: the file's bytes, handed out no further than one
// stretch past where the last event ended, so that no single token (and so
// no allocation of the parser's) outgrows a stretch.
struct Input {
  std::string_view bytes;
  size_t handed = 0;
  size_t limit = kMaxKubeconfigStretchBytes;
  bool stretchTooLong = false;
};

int readInput(void* data, unsigned char* buffer, size_t size, size_t* sizeRead) {
  Input& input = *static_cast<Input*>(data);
  const size_t left = input.bytes.size() - input.handed;
  if (left > 0 && input.handed >= input.limit) {
    input.stretchTooLong = true;
    return 0;
  }
  const size_t count = std::min({size, left, input.limit - input.handed});
  if (count > 0) std::memcpy(buffer, input.bytes.data() + input.handed, count);
  input.handed += count;
  *sizeRead = count;
  return 1;
}

std::string position(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// libyaml's words are fixed texts; the file's own bytes never reach them.
std::string describeParserError(const yaml_parser_t& parser, const Input& input) {
  if (input.stretchTooLong) {
    return "a single value or comment of the file is longer than " +
           std::to_string(kMaxKubeconfigStretchBytes >> 20) + " MiB, more than a kubeconfig holds";
  }
  if (parser.error == YAML_MEMORY_ERROR) return "the YAML parser ran out of memory";
  std::string words = "the file is not valid YAML: ";
  words += parser.problem != nullptr ? parser.problem : "the parser failed";
  if (parser.error == YAML_READER_ERROR) return words + " (byte " + std::to_string(parser.problem_offset + 1) + ")";
  words += " (" + position(parser.problem_mark) + ")";
  if (parser.context != nullptr) words += std::string(", ") + parser.context + " (" + position(parser.context_mark) + ")";
  return words;
}

// The parser's events one at a time, each freed as the next is taken, and
// the nesting they have reached.
class EventReader {
 public:
  explicit EventReader(std::string_view bytes) {
    input_.bytes = bytes;
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) yaml_parser_set_input(&parser_, readInput, &input_);
  }
  ~EventReader() {
    yaml_event_delete(&event_);
    if (ready_) yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // Moves to the next event; false with `error` set when there is none.
  [[nodiscard]] bool next() {
    yaml_event_delete(&event_);
    if (!ready_) return fail("the YAML parser ran out of memory");
    if (yaml_parser_parse(&parser_, &event_) == 0) return fail(describeParserError(parser_, input_));
    input_.limit = input_.handed + kMaxKubeconfigStretchBytes;
    switch (event_.type) {
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        if (++depth_ > kMaxKubeconfigDepth) {
          return fail("the YAML nests deeper than " + std::to_string(kMaxKubeconfigDepth) + " levels");
        }
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth_;
        break;
      case YAML_NO_EVENT:
        return fail("the YAML stream ended early");
      default:
        break;
    }
    return true;
  }
  [[nodiscard]] bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }

  yaml_event_type_t type() const { return event_.type; }
  yaml_event_t& event() { return event_; }
  uint32_t depth() const { return depth_; }

  std::string error;

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  Input input_;
  bool ready_ = false;
  uint32_t depth_ = 0;
};

std::string_view scalarText(const yaml_event_t& event) {
  return {reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length};
}

// What a scalar holds when it holds nothing: YAML's null (no value, "~",
// "null" or the null tag), or an empty text.
enum class Blank : uint8_t { kNot, kNull, kEmpty };

Blank blankOf(const yaml_event_t& event) {
  const std::string_view text = scalarText(event);
  const auto* tag = reinterpret_cast<const char*>(event.data.scalar.tag);
  if (tag != nullptr && std::strcmp(tag, "tag:yaml.org,2002:null") == 0) return Blank::kNull;
  // Any other tag makes the text a text, even "null".
  if (tag == nullptr && event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
      (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")) {
    return Blank::kNull;
  }
  return text.empty() ? Blank::kEmpty : Blank::kNot;
}

// A name that is not there.
bool isNull(const yaml_event_t& event) { return blankOf(event) != Blank::kNot; }

// The index of the scalar key among `keys`, or -1.
int keyIndex(const yaml_event_t& event, std::span<const std::string_view> keys) {
  if (event.type != YAML_SCALAR_EVENT) return -1;
  const auto found = std::find(keys.begin(), keys.end(), scalarText(event));
  return found == keys.end() ? -1 : static_cast<int>(found - keys.begin());
}

// Why the value of `key` is not read when it is an alias.
std::string aliasRefusal(std::string_view key) { return std::string(key) + " is an alias, which is not followed"; }

// Passes over the node whose first event is the current one.
[[nodiscard]] bool skipNode(EventReader& reader) {
  if (reader.type() != YAML_SEQUENCE_START_EVENT && reader.type() != YAML_MAPPING_START_EVENT) return true;
  const uint32_t inside = reader.depth();
  while (reader.depth() >= inside) {
    if (!reader.next()) return false;
  }
  return true;
}

// Moves from a mapping's key, passed over, to its value.
[[nodiscard]] bool toValue(EventReader& reader) { return skipNode(reader) && reader.next(); }

// One of an entry's two keys: the embedded certificate or the named file.
struct Field {
  bool present = false;
  bool refused = false;
  bool blank = false;  // given, but null or empty: refused, unless the other key holds a value
  KeptInspection inspection;
  std::string reason;
  std::string file;
};

// Decodes the value over its own bytes and inspects them.
void inspectData(std::span<char> text, std::string_view key, pem::VectorLevel level, Field& field) {
  const std::optional<size_t> size = pem::decodeBase64InPlace(text, level);
  if (!size) {
    // Left as it was: say where it stops being base64, not what it holds.
    const std::string_view value(text.data(), text.size());
    const pem::Base64Prefix prefix = pem::checkBase64Prefix(value, level);
    field.reason = std::string(key) + " is not valid base64: ";
    field.reason += prefix.length < value.size()
                        ? "its byte " + std::to_string(prefix.length + 1) + " cannot stand there"
                        : std::string("its digits and \"=\" padding do not end a group of four");
    return;
  }
  // No room: the PEM body, too, is decoded over its own text.
  const std::span<char> bytes = text.first(*size);
  const inspection::InspectionDetail detail = inspection::inspectCertificateBytes(bytes, {}, level);
  field.inspection = keepInspection(detail.inspection);
  if (detail.inspection.readable == 0) {
    field.reason = std::string(key) + ": " + explain::explainBytesInspection({bytes.data(), bytes.size()}, detail);
  }
}

// The value of a certificate key, the current event.
[[nodiscard]] bool readField(EventReader& reader, std::string_view key, bool data, pem::VectorLevel level,
                             Field& field) {
  field.present = true;
  switch (reader.type()) {
    case YAML_ALIAS_EVENT:
      field.refused = true;
      field.reason = aliasRefusal(key);
      return true;
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT:
      field.refused = true;
      field.reason = std::string(key) + (reader.type() == YAML_SEQUENCE_START_EVENT ? " is a list" : " is a mapping") +
                     ", not a single value";
      return skipNode(reader);
    case YAML_SCALAR_EVENT: {
      yaml_event_t& event = reader.event();
      if (const Blank blank = blankOf(event); blank != Blank::kNot) {
        // A certificate blanked out is a series gone to 0, not one gone.
        field.refused = true;
        field.blank = true;
        field.reason = std::string(key) + (blank == Blank::kNull ? " is null" : " is empty");
      } else if (data) {
        inspectData({reinterpret_cast<char*>(event.data.scalar.value), event.data.scalar.length}, key, level, field);
      } else if (scalarText(event).find('\0') != std::string_view::npos) {
        field.refused = true;
        field.reason = std::string(key) + " holds a NUL byte, which no path holds";
      } else {
        field.file.assign(scalarText(event));
      }
      return true;
    }
    default:
      return true;
  }
}

// The cluster's or user's own mapping; its first event is the current one.
[[nodiscard]] bool readFields(EventReader& reader, KubeconfigList list, pem::VectorLevel level, Field& data,
                              Field& file) {
  const auto index = static_cast<size_t>(list);
  const std::string_view keys[] = {kDataKeys[index], kFileKeys[index]};
  for (;;) {
    if (!reader.next()) return false;
    if (reader.type() == YAML_MAPPING_END_EVENT) return true;
    const int key = keyIndex(reader.event(), keys);
    if (!toValue(reader)) return false;
    Field* field = key == 0 ? &data : key == 1 ? &file : nullptr;
    // A key given twice: the first counts.
    if (field == nullptr || field->present) {
      if (!skipNode(reader)) return false;
      continue;
    }
    if (!readField(reader, keys[key], key == 0, level, *field)) return false;
  }
}

struct Lists {
  std::vector<KubeconfigEntry> byList[2];
  size_t count = 0;
  size_t maxEntries = 0;
  pem::VectorLevel level = pem::VectorLevel::kScalar;
};

// One item of `clusters` or `users`; its first event is the current one.
[[nodiscard]] bool readListItem(EventReader& reader, KubeconfigList list, uint32_t position, Lists& lists) {
  const auto index = static_cast<size_t>(list);
  const std::string_view keys[] = {kNameKey, kEntryKeys[index]};
  std::string name;
  Field data;
  Field file;
  std::string aliased;  // the entry's own mapping is an alias
  for (;;) {
    if (!reader.next()) return false;
    if (reader.type() == YAML_MAPPING_END_EVENT) break;
    const int key = keyIndex(reader.event(), keys);
    if (!toValue(reader)) return false;
    if (key == 0 && reader.type() == YAML_SCALAR_EVENT && !isNull(reader.event())) {
      name.assign(scalarText(reader.event()));
    } else if (key == 1 && reader.type() == YAML_MAPPING_START_EVENT) {
      if (!readFields(reader, list, lists.level, data, file)) return false;
    } else if (key == 1 && reader.type() == YAML_ALIAS_EVENT) {
      aliased = aliasRefusal(kEntryKeys[index]);
    } else if (!skipNode(reader)) {
      return false;
    }
  }

  KubeconfigEntry entry;
  entry.list = list;
  entry.position = position;
  entry.name = std::move(name);
  const auto holds = [](const Field& field) { return field.present && !field.blank; };
  const Field* chosen = holds(data)   ? &data
                        : holds(file) ? &file
                        : data.present ? &data
                        : file.present ? &file
                                       : nullptr;
  if (chosen != nullptr) {
    entry.field = chosen == &data ? kDataKeys[index] : kFileKeys[index];
    entry.source = chosen->refused ? KubeconfigSource::kRefused
                   : chosen == &data ? KubeconfigSource::kData
                                     : KubeconfigSource::kFile;
    entry.inspection = chosen->inspection;
    entry.reason = chosen->reason;
    entry.file = chosen->file;
  } else if (!aliased.empty()) {
    entry.field = kEntryKeys[index];
    entry.source = KubeconfigSource::kRefused;
    entry.reason = std::move(aliased);
  } else {
    return true;  // it names no certificate
  }
  if (++lists.count > lists.maxEntries) {
    return reader.fail("the kubeconfig names more than " + std::to_string(lists.maxEntries) +
                       " certificates, more than a run publishes for one file");
  }
  lists.byList[index].push_back(std::move(entry));
  return true;
}

// A `clusters` or `users` list; its first event is the current one.
[[nodiscard]] bool readList(EventReader& reader, KubeconfigList list, Lists& lists) {
  uint32_t position = 0;
  for (;;) {
    if (!reader.next()) return false;
    if (reader.type() == YAML_SEQUENCE_END_EVENT) return true;
    ++position;
    if (reader.type() == YAML_MAPPING_START_EVENT) {
      if (!readListItem(reader, list, position, lists)) return false;
    } else if (!skipNode(reader)) {
      return false;
    }
  }
}

[[nodiscard]] bool readDocument(EventReader& reader, Lists& lists) {
  if (!reader.next() || !reader.next()) return false;  // the stream's start, then the document's
  if (reader.type() == YAML_STREAM_END_EVENT) return reader.fail("the file holds no YAML document");
  if (!reader.next()) return false;
  if (reader.type() != YAML_MAPPING_START_EVENT) {
    return reader.fail("the YAML document is not a mapping, so the file is no kubeconfig");
  }
  for (;;) {
    if (!reader.next()) return false;
    if (reader.type() == YAML_MAPPING_END_EVENT) break;
    const int list = keyIndex(reader.event(), kListKeys);
    if (!toValue(reader)) return false;
    if (list >= 0 && reader.type() == YAML_SEQUENCE_START_EVENT) {
      if (!readList(reader, static_cast<KubeconfigList>(list), lists)) return false;
    } else if (!skipNode(reader)) {
      return false;
    }
  }
  // The document's end, so that what follows its mapping is checked too;
  // later documents are no part of a kubeconfig.
  return reader.next();
}

}  // namespace

std::string_view kubeconfigListKey(KubeconfigList list) { return kListKeys[static_cast<size_t>(list)]; }
std::string_view kubeconfigItemKey(KubeconfigList list) { return kEntryKeys[static_cast<size_t>(list)]; }

KubeconfigReading readKubeconfig(std::string_view bytes, size_t maxEntries, pem::VectorLevel level) {
  KubeconfigReading reading;
  Lists lists;
  lists.maxEntries = maxEntries;
  lists.level = level;
  EventReader reader(bytes);
  if (!readDocument(reader, lists)) {
    reading.error = std::move(reader.error);
    return reading;
  }
  reading.entries.reserve(lists.count);
  for (std::vector<KubeconfigEntry>& list : lists.byList) {
    for (KubeconfigEntry& entry : list) reading.entries.push_back(std::move(entry));
  }
  if (reading.entries.empty()) {
    reading.error =
        "the kubeconfig names no certificate: no cluster has certificate-authority-data or certificate-authority, "
        "no user client-certificate-data or client-certificate";
  }
  return reading;
}

}  // namespace watch
