#pragma once

namespace metrics {

// Whether a code point is copied as itself into a label value: letters, marks,
// numbers, punctuation and symbols of Unicode 15.0.0, and U+0020.
bool isPrintable(char32_t codePoint);

}  // namespace metrics
