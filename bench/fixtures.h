#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text of inspection/testdata/`name`; empty when it cannot be read.
std::string readFixture(const char* name);

// The DER bytes of the first PEM block of that fixture; empty when there is
// none.
std::vector<uint8_t> fixtureDer(const char* name);

// The base64 body of the first PEM block of `pem`, header and end lines cut.
std::string_view pemBody(std::string_view pem);

// `count` repetitions of `line`, followed by `tail`: the shape of the hostile
// files in the whole-run benchmark, at any size.
std::string repeatedThen(std::string_view line, size_t count, std::string_view tail);
