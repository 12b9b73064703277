/*
 * Holds NameMatcher to the platform's own fnmatch(3) instead of to written-down results: fixed
 * rows cover the known corner cases, and random pairs look for disagreements nobody listed.
 * listsDirectory has no such counterpart here, so its rows state the answer themselves.
 */
#include "watch/name_match.h"

#include <fnmatch.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace watch {

namespace {

// Passes C strings, so an element or name with a zero byte would be compared only up to it; the
// rows and the random alphabets contain none.
bool fnmatchSays(const std::string& element, const std::string& name) {
  return fnmatch(element.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

TEST(NameMatcher, Rows) {
  const struct {
    const char* element;
    const char* name;
  } cases[] = {
      {"*.pem", "x.pem"},     {"*.pem", ".x.pem"},    {".*", ".x"},           {"\\.*", ".x"},
      {"*", "."},             {"?x", ".x"},           {"[.]x", ".x"},         {"[[]x].pem", "[x].pem"},
      {"\\[x\\].pem", "[x].pem"}, {"[!a]", "b"},      {"[^a]", "a"},          {"[]]", "]"},
      {"[a-c]z", "bz"},       {"[a\\-c]", "-"},       {"[[:digit:]]*", "7up"}, {"[[:upper:][:punct:]]", "!"},
      {"[[=a=]]", "a"},       {"[[.-.]]", "-"},       {"[a-[.z.]]", "m"},     {"[[.].]]", "]"},
      {"[[:foo:]a]", "a"},    {"[a[:foo:]]", "a"},    {"[a-[:alpha:]]", "b"}, {"[[:alpha:]-z]", "-"},       {"[a", "[a"},           {"a\\", "a\\"},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}, {"*\xff*", "a\xff\xfe"}, {"a*b?c", "aXXbYc"},
      {"[x-a]", "b"},         {"[]-a]", "^"},         {"*[", "a["},           {"[:alpha:]", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.name);
    EXPECT_EQ(NameMatcher(c.element).matches(c.name), fnmatchSays(c.element, c.name));
  }
}

// Elements and names drawn from the bytes that mean something to a
// pattern, held to what fnmatch(3) says with glob's flags.
TEST(NameMatcher, AgreesWithFnmatchOnRandomElements) {
  // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
  std::mt19937 random(11);
  const std::string elementBytes = "ab.*?[]!^-\\:";
  const std::string nameBytes = "ab.-]^[\\!";
  // Equivalence classes and collating symbols are left to the rows: in
  // malformed ranges fnmatch(3) reads them in ways of its own.
  const std::string words[] = {"[:alpha:]", "[:digit:]", "[:punct:]", "[:nope:]"};
  for (int round = 0; round < 200000; ++round) {
    std::string element;
    // An element has 0 to 7 pieces, so the empty one is tried too. About one piece in ten is a
    // whole class word, which single bytes would seldom spell.
    for (size_t i = random() % 8; i > 0; --i) {
      if (random() % 10 == 0) {
        element += words[random() % 4];
      } else {
        element.push_back(elementBytes[random() % elementBytes.size()]);
      }
    }
    std::string name;
    for (size_t i = 1 + random() % 6; i > 0; --i) name.push_back(nameBytes[random() % nameBytes.size()]);
    ASSERT_EQ(NameMatcher(element).matches(name), fnmatchSays(element, name)) << element << " " << name;
  }
}

TEST(ListsDirectory, Rows) {
  // "[]" counts although the matcher finds no complete bracket expression in it: listsDirectory
  // asks only for a ']' somewhere after an unescaped '['.
  for (const char* magic : {"*", "a?", "[ab]", "\\x*", "[]"}) EXPECT_TRUE(listsDirectory(magic)) << magic;
  // In "\\[x]" the escape skips the '[', so the ']' closes nothing.
  for (const char* plain : {"", "a.pem", "\\*", "[x", "x]", "\\[x]"}) EXPECT_FALSE(listsDirectory(plain)) << plain;
}

}  // namespace

}  // namespace watch
