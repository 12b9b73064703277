/*
 * Reads test certificates from disk and shapes their text into benchmark inputs; failures come
 * back as empty results.
 */
#include "bench/fixtures.h"

#include <cstdio>

#include "inspection/pem/pem.h"

std::string readFixture(const char* name) {
  std::string path = std::string(TESTDATA_DIR) + "/" + name;
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

std::vector<uint8_t> fixtureDer(const char* name) {
  std::vector<uint8_t> der;
  // Cleared on failure, whatever the search left there, so that empty is what tells callers of it.
  if (!pem::findFirstPemBlock(readFixture(name), der, pem::detectVectorLevel())) der.clear();
  return der;
}

std::string_view pemBody(std::string_view pem) {
  size_t begin = pem.find("-----BEGIN ");
  if (begin == std::string_view::npos) return {};
  size_t start = pem.find('\n', begin);
  // With no line feed, start is npos and this search finds nothing either, so one test below
  // covers both.
  size_t end = pem.find("-----END ", start);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  // Starts past the header's line feed and keeps the body's last one.
  return pem.substr(start + 1, end - start - 1);
}

std::string repeatedThen(std::string_view line, size_t count, std::string_view tail) {
  std::string text;
  text.reserve(line.size() * count + tail.size());
  for (size_t i = 0; i < count; ++i) text += line;
  text += tail;
  return text;
}
