#include "metrics/base_name.h"

namespace metrics {

std::string_view baseName(std::string_view path) {
  if (path.empty()) return ".";
  size_t lastKept = path.find_last_not_of('/');
  if (lastKept == std::string_view::npos) return "/";
  path = path.substr(0, lastKept + 1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace metrics
