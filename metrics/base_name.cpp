#include "metrics/base_name.h"

#include <string.h>

namespace metrics {

std::string_view baseName(std::string_view path) {
  if (path.empty()) return ".";
  size_t lastKept = path.find_last_not_of('/');
  if (lastKept == std::string_view::npos) return "/";
  path = path.substr(0, lastKept + 1);
  // memrchr looks at a word at a time; rfind at a byte, once for every file.
  const void* slash = memrchr(path.data(), '/', path.size());
  return slash == nullptr ? path : path.substr(static_cast<size_t>(static_cast<const char*>(slash) - path.data()) + 1);
}

}  // namespace metrics
