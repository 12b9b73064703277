/*
 * Finds the byte at which the first object of a Java serialization stream ends, by walking its
 * grammar recursively and keeping no values. measureJavaStream checks the header and starts a
 * Walker, whose content() reads one element and comes back to itself through class descriptions,
 * field values and annotations. These steps share a read position, a table of handles and a list
 * of class descriptors: the descriptors say which values follow an object, and the handles let
 * later references find a descriptor again. The first failure stores its phrase, and false is
 * passed up to the top.
 */
#include "inspection/jks/java_stream.h"

#include <string_view>
#include <vector>

namespace jks {

namespace {

// The stream's grammar, as java.io.ObjectOutputStream writes it.
constexpr uint8_t kNull = 0x70;
constexpr uint8_t kReference = 0x71;
constexpr uint8_t kClassDesc = 0x72;
constexpr uint8_t kObject = 0x73;
constexpr uint8_t kString = 0x74;
constexpr uint8_t kArray = 0x75;
constexpr uint8_t kClass = 0x76;
constexpr uint8_t kBlockData = 0x77;
constexpr uint8_t kEndBlockData = 0x78;
constexpr uint8_t kReset = 0x79;
constexpr uint8_t kBlockDataLong = 0x7a;
constexpr uint8_t kLongString = 0x7c;
constexpr uint8_t kProxyClassDesc = 0x7d;
constexpr uint8_t kEnum = 0x7e;
// Handles in the stream are numbered from here, in the order they are given out: 0x7e0003 is
// handles[3].
constexpr uint32_t kBaseHandle = 0x7e0000;

// Bits of a class description's flags. In classData this one means that an annotation follows the
// class's field values.
constexpr uint8_t kWriteMethod = 0x01;
constexpr uint8_t kSerializable = 0x02;
constexpr uint8_t kExternalizable = 0x04;
// Externalized data is framed in blocks with an end marker. Without this bit nothing in the stream
// tells where that data ends, so classData gives up.
constexpr uint8_t kBlockDataMode = 0x08;

// Far beyond a sealed key's two classes and four fields.
constexpr int kMaxDepth = 32;
// Bounds the descriptors as well as the handles. They need a check of their own because a reset
// empties the handles and leaves the descriptors.
constexpr size_t kMaxHandles = 4096;
// Also ends the walk up a class that names itself as its superclass, which the grammar allows
// since a class has its handle before its superclass is read.
constexpr size_t kMaxHierarchy = 64;

// Stands where a descriptor index would, for elements that are no class description. Both markers
// are negative, so `>= 0` tests for a real index.
constexpr int32_t kNotADescriptor = -1;
constexpr int32_t kNoDescriptor = -2;  // a null class descriptor

// What must be remembered of a class to step over its objects. It holds these defaults from the
// moment its handle is given out until its description has been read to the end.
struct Descriptor {
  uint8_t flags = 0;
  std::string fields;  // each field's type code, in order
  int32_t super = kNoDescriptor;
  char element = 0;    // for an array class "[X...": X, the type code of its elements
};

// Bytes a value of this type takes in the stream. 0 means the code is no primitive type, which
// callers use to tell objects and arrays ('L' and '[') from plain values.
size_t primitiveSize(char code) {
  switch (code) {
    case 'B': case 'Z': return 1;
    case 'C': case 'S': return 2;
    case 'I': case 'F': return 4;
    case 'J': case 'D': return 8;
    default: return 0;
  }
}

// Keeps `at` no greater than in.size(), which the subtraction in take() depends on.
struct Walker {
  std::span<const uint8_t> in;
  size_t at = 0;
  std::vector<int32_t> handles;  // each handle's descriptor, or kNotADescriptor
  std::vector<Descriptor> descriptors;
  std::string why;

  // Keeps the first phrase, the one nearest the cause, and returns false so that callers can
  // return the call itself.
  bool fail(const char* phrase) {
    if (why.empty()) why = phrase;
    return false;
  }
  bool take(size_t count, std::span<const uint8_t>& bytes) {
    // Compared by subtraction because `count` may be any 64-bit length from the stream, and `at +
    // count` could wrap around.
    if (in.size() - at < count) return fail("it ends inside its serialized object");
    bytes = in.subspan(at, count);
    at += count;
    return true;
  }
  bool skip(size_t count) {
    std::span<const uint8_t> unused;
    return take(count, unused);
  }
  // Reads a big-endian number of at most 8 bytes: 00 7e 00 03 gives 0x7e0003.
  bool number(size_t size, uint64_t& value) {
    std::span<const uint8_t> bytes;
    if (!take(size, bytes)) return false;
    value = 0;
    for (uint8_t byte : bytes) value = value << 8 | byte;
    return true;
  }
  // A two-byte length and that many bytes. The text is not decoded, since just the first two bytes
  // of a class name are ever looked at.
  bool utf(std::string* text = nullptr) {
    uint64_t length = 0;
    std::span<const uint8_t> bytes;
    if (!number(2, length) || !take(length, bytes)) return false;
    if (text != nullptr) text->assign(bytes.begin(), bytes.end());
    return true;
  }
  // Leaves the byte in place, so that content() can read it again as the element's code.
  bool peek(uint8_t& code) {
    if (at >= in.size()) return fail("it ends inside its serialized object");
    code = in[at];
    return true;
  }
  // Must be called at the same points where the writer numbers its objects; one call too many or
  // too few would make later references land on the wrong entry.
  bool newHandle(int32_t descriptor) {
    if (handles.size() == kMaxHandles) return fail("its serialized object holds too many objects");
    handles.push_back(descriptor);
    return true;
  }
  bool reference(int32_t& descriptor) {
    uint64_t handle = 0;
    if (!number(4, handle)) return false;
    // With three handles given out, 0x7e0002 is the last one accepted and 0x7e0003 is refused. The
    // lower bound is tested first, so the subtraction cannot wrap.
    if (handle < kBaseHandle || handle - kBaseHandle >= handles.size()) {
      return fail("its serialized object refers to an object it does not hold");
    }
    descriptor = handles[handle - kBaseHandle];
    return true;
  }

  // classAnnotation and objectAnnotation: contents up to TC_ENDBLOCKDATA.
  bool annotation(int depth) {
    for (;;) {
      uint8_t code = 0;
      if (!peek(code)) return false;
      // The end marker is consumed here because content() refuses it as an unknown kind.
      if (code == kEndBlockData) return skip(1);
      int32_t unused = 0;
      if (!content(depth, unused)) return false;
    }
  }

  // classDesc: a new one, a null, or a reference to one read before.
  bool classDesc(int depth, int32_t& descriptor) {
    uint8_t code = 0;
    if (!peek(code)) return false;
    if (code != kClassDesc && code != kProxyClassDesc && code != kNull && code != kReference) {
      return fail("its serialized object has no class description where one belongs");
    }
    if (!content(depth, descriptor)) return false;
    // A reference can also point at a string or an object, whose handle carries kNotADescriptor. A
    // null passes and leaves kNoDescriptor.
    if (descriptor == kNotADescriptor) return fail("its serialized object refers to a class description it does not hold");
    return true;
  }

  // The values of each class's fields, the topmost class first.
  bool classData(int32_t descriptor, int depth) {
    // Filled from the object's own class upward and emptied from the back: for B extending A it
    // holds B, A, and A's values are read first. A null class leaves it empty, and nothing is
    // read.
    int32_t chain[kMaxHierarchy];
    size_t count = 0;
    for (int32_t d = descriptor; d >= 0; d = descriptors[static_cast<size_t>(d)].super) {
      if (count == kMaxHierarchy) return fail("its serialized object's classes nest too deep");
      chain[count++] = d;
    }
    while (count > 0) {
      // Copied: reading the values may add descriptors and move the vector.
      const Descriptor current = descriptors[static_cast<size_t>(chain[--count])];
      if ((current.flags & kExternalizable) != 0) {
        if ((current.flags & kBlockDataMode) == 0) {
          return fail("its serialized object holds externalized data whose length it does not give");
        }
        if (!annotation(depth)) return false;
        continue;
      }
      // newClassDesc admits only primitive codes, '[' and 'L', so a size of 0 here means that the
      // value is a whole content element.
      for (char code : current.fields) {
        const size_t size = primitiveSize(code);
        if (size > 0) {
          if (!skip(size)) return false;
        } else {
          int32_t unused = 0;
          if (!content(depth, unused)) return false;
        }
      }
      if ((current.flags & kWriteMethod) != 0 && !annotation(depth)) return false;
    }
    return true;
  }

  bool newClassDesc(int depth, int32_t& descriptor) {
    std::string name;
    if (!utf(&name) || !skip(8)) return false;  // the class name and serialVersionUID
    if (descriptors.size() == kMaxHandles) return fail("its serialized object holds too many classes");
    const auto index = static_cast<int32_t>(descriptors.size());
    descriptors.emplace_back();
    // The handle comes before the fields, annotation and superclass, since the strings and classes
    // inside those take the numbers after it.
    if (!newHandle(index)) return false;
    uint64_t flags = 0;
    uint64_t fieldCount = 0;
    if (!number(1, flags) || !number(2, fieldCount)) return false;
    std::string fields;
    for (uint64_t i = 0; i < fieldCount; ++i) {
      uint64_t code = 0;
      if (!number(1, code) || !utf()) return false;
      const char type = static_cast<char>(code);
      if (type == '[' || type == 'L') {
        // The field's class name, a string object.
        uint8_t next = 0;
        int32_t unused = 0;
        if (!peek(next)) return false;
        if (next != kString && next != kReference && next != kLongString) {
          return fail("its serialized object has a field without a class name");
        }
        if (!content(depth, unused)) return false;
      } else if (primitiveSize(type) == 0) {
        return fail("its serialized object has a field of an unknown type");
      }
      fields.push_back(type);
    }
    if (!annotation(depth)) return false;
    int32_t super = kNoDescriptor;
    if (!classDesc(depth, super)) return false;
    // Looked up only now: reading the nested elements above may have grown the vector and moved
    // its contents.
    Descriptor& made = descriptors[static_cast<size_t>(index)];
    made.flags = static_cast<uint8_t>(flags);
    made.fields = std::move(fields);
    made.super = super;
    // "[B" gives 'B' and "[[I" gives '[', an array whose elements are arrays.
    if (name.size() >= 2 && name[0] == '[') made.element = name[1];
    descriptor = index;
    return true;
  }

  // One content element; `descriptor` is the class description it is, when it is one.
  bool content(int depth, int32_t& descriptor) {
    // Starts at 0 and rises by one with each nested element, so levels 0 to 31 are read. This
    // bounds the recursion and with it the stack.
    if (depth >= kMaxDepth) return fail("its serialized object nests more than 32 deep");
    ++depth;
    descriptor = kNotADescriptor;
    uint64_t code = 0;
    if (!number(1, code)) return false;
    switch (code) {
      case kNull:
        descriptor = kNoDescriptor;
        return true;
      case kReference:
        return reference(descriptor);
      case kClassDesc:
        return newClassDesc(depth, descriptor);
      case kProxyClassDesc: {
        if (descriptors.size() == kMaxHandles) return fail("its serialized object holds too many classes");
        const auto index = static_cast<int32_t>(descriptors.size());
        descriptors.emplace_back();
        if (!newHandle(index)) return false;
        uint64_t interfaces = 0;
        if (!number(4, interfaces)) return false;
        // The count may be large, but a name takes at least its two length bytes, so the end of
        // the input stops the loop.
        for (uint64_t i = 0; i < interfaces; ++i) {
          if (!utf()) return false;
        }
        int32_t super = kNoDescriptor;
        if (!annotation(depth) || !classDesc(depth, super)) return false;
        // A proxy class has no fields of its own and no write method, so classData reads only what
        // its superclass declares.
        descriptors[static_cast<size_t>(index)] = {kSerializable, std::string(), super, 0};
        descriptor = index;
        return true;
      }
      case kObject: {
        int32_t of = kNoDescriptor;
        // The object gets its handle after its class and before its values, so a field can refer
        // back to the object that holds it.
        if (!classDesc(depth, of) || !newHandle(kNotADescriptor)) return false;
        return classData(of, depth);
      }
      case kClass: {
        int32_t of = kNoDescriptor;
        return classDesc(depth, of) && newHandle(kNotADescriptor);
      }
      case kString:
        return newHandle(kNotADescriptor) && utf();
      case kLongString: {
        uint64_t length = 0;
        return newHandle(kNotADescriptor) && number(8, length) && skip(length);
      }
      case kArray: {
        int32_t of = kNoDescriptor;
        if (!classDesc(depth, of) || !newHandle(kNotADescriptor)) return false;
        if (of < 0) return fail("its serialized object has an array of no class");
        uint64_t size = 0;
        if (!number(4, size)) return false;
        if (size > 0x7fffffff) return fail("its serialized object has an array of negative length");
        const char element = descriptors[static_cast<size_t>(of)].element;
        const size_t width = primitiveSize(element);
        // The size is at most 0x7fffffff and the width at most 8, so the 64-bit product cannot
        // overflow. An array of class "[J" with 3 elements skips 24 bytes.
        if (width > 0) return skip(size * width);
        if (element != '[' && element != 'L') return fail("its serialized object has an array of an unknown type");
        // An element takes at least its code byte, so this loop too ends with the input, whatever
        // size is claimed.
        for (uint64_t i = 0; i < size; ++i) {
          int32_t unused = 0;
          if (!content(depth, unused)) return false;
        }
        return true;
      }
      case kEnum: {
        int32_t of = kNoDescriptor;
        int32_t unused = 0;
        // An enum constant is its class, its handle and then its name as a string element.
        return classDesc(depth, of) && newHandle(kNotADescriptor) && content(depth, unused);
      }
      case kBlockData: {
        uint64_t size = 0;
        return number(1, size) && skip(size);
      }
      case kBlockDataLong: {
        uint64_t size = 0;
        return number(4, size) && skip(size);
      }
      case kReset:
        // Later handles count from kBaseHandle again. The descriptors stay, because outer calls
        // may still hold indexes into them.
        handles.clear();
        return true;
      default:
        return fail("its serialized object holds an element of an unknown kind");
    }
  }
};

}  // namespace

bool measureJavaStream(std::span<const uint8_t> in, size_t& length, std::string& why) {
  Walker walker{in, 0, {}, {}, {}};
  uint64_t magic = 0;
  uint64_t version = 0;
  // A stream too short for its header gets this phrase as well, in place of the walker's own.
  if (!walker.number(2, magic) || !walker.number(2, version) || magic != 0xaced || version != 5) {
    why = "its sealed key is not a Java serialization stream";
    return false;
  }
  int32_t unused = 0;
  uint8_t code = 0;
  if (!walker.peek(code) || code != kObject || !walker.content(0, unused)) {
    // The walker has no phrase when the first element is readable but is not an object.
    why = walker.why.empty() ? "its sealed key is not a serialized object" : walker.why;
    return false;
  }
  // Counts the four header bytes too. Bytes after the object are no error, since further keystore
  // entries may follow it.
  length = walker.at;
  return true;
}

}  // namespace jks
