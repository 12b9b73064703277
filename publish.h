#pragma once

#include <string_view>

// Writes `result` to `output` followed by ".tmp" and renames that file over
// `output`, so that a reader sees either the old textfile or the new one.
// On failure the temporary file is left as it is.
[[nodiscard]] bool publishTextfile(std::string_view result, std::string_view output);
