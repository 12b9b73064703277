#pragma once

#include <string_view>

namespace metrics {

// The last element of `path`, "/" being the only separator. Never touches the
// file system. The result views `path` or a string literal.
std::string_view baseName(std::string_view path);

}  // namespace metrics
