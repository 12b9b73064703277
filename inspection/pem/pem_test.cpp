#include "inspection/pem/pem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>

#include "inspection/pem/base64.h"
#include "inspection/pem/plain_pem.h"
#include "inspection/testing/vector_levels.h"

namespace pem {

namespace {

// What both searches find in `data`: the decoded bytes, or nothing. The fast
// search runs at `level` on the data as it is and in place; both must find the
// same block, and the in-place one must leave the data alone when it finds
// none.
std::optional<std::string> fastSearch(std::string_view data, VectorLevel level) {
  std::vector<uint8_t> der = {0xee};
  PemBlock block;
  const bool found = findFirstPemBlock(data, der, block, level);
  std::string copy(data);
  PemBlock inPlace;
  EXPECT_EQ(findFirstPemBlockInPlace(copy, inPlace, level), found);
  if (!found) {
    std::string second(data);
    std::vector<uint8_t> room(data.size() / 4 * 3 + kBase64OutputSlack);
    PemBlock inRoom;
    EXPECT_FALSE(findFirstPemBlockInPlace(second, room, inRoom, level));
    EXPECT_EQ(der, std::vector<uint8_t>{0xee});
    EXPECT_EQ(copy, data);
    return std::nullopt;
  }
  // With room for any body, every body goes through the one-pass decoder.
  std::string second(data);
  std::vector<uint8_t> room(data.size() / 4 * 3 + kBase64OutputSlack);
  PemBlock inRoom;
  EXPECT_TRUE(findFirstPemBlockInPlace(second, room, inRoom, level));
  EXPECT_EQ(inRoom.beginOffset, block.beginOffset);
  EXPECT_TRUE(std::equal(block.der.begin(), block.der.end(), inRoom.der.begin(), inRoom.der.end()));
  EXPECT_EQ(inPlace.beginOffset, block.beginOffset);
  EXPECT_EQ(inPlace.label, block.label);
  EXPECT_EQ(copy.substr(0, inPlace.beginOffset), data.substr(0, block.beginOffset));
  EXPECT_TRUE(std::equal(block.der.begin(), block.der.end(), inPlace.der.begin(), inPlace.der.end()));
  return std::string(der.begin(), der.end());
}

// What the plain reader finds: the bytes, or nothing. When both find a
// block, it is the same one.
std::optional<std::string> plainSearch(std::string_view data, VectorLevel level) {
  std::vector<uint8_t> der = {0xee};
  PemBlock block;
  NoBlock why;
  if (!readFirstPemBlock(data, der, block, why)) {
    EXPECT_EQ(der, std::vector<uint8_t>{0xee});
    return std::nullopt;
  }
  std::vector<uint8_t> fastDer;
  PemBlock fast;
  if (findFirstPemBlock(data, fastDer, fast, level)) {
    EXPECT_EQ(block.label, fast.label);
    EXPECT_EQ(block.beginOffset, fast.beginOffset);
    EXPECT_EQ(block.endOffset, fast.endOffset);
  }
  return std::string(der.begin(), der.end());
}

// Every test runs at each vector level the processor has: the line scans and
// the base64 decoder of each level must find the same blocks.
class PemAtLevel : public testing::TestWithParam<VectorLevel> {};

TEST_P(PemAtLevel, FindsTheFirstBlock) {
  struct Case {
    const char* name;
    std::string_view data;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {"plain", "-----BEGIN X-----\nZm9v\n-----END X-----\n", "foo"},
      {"no final line feed", "-----BEGIN X-----\nZm9v\n-----END X-----", "foo"},
      {"crlf", "-----BEGIN X-----\r\nZm9v\r\n-----END X-----\r\n", "foo"},
      {"text before", "junk -----BEGIN X-----\n\n:\n-----BEGIN X-----\nZm9v\n-----END X-----\n", "foo"},
      {"text after", "-----BEGIN X-----\nZm9v\n-----END X-----\nmore\n", "foo"},
      {"empty data", "", std::nullopt},
      {"no pem", "Zm9v\n", std::nullopt},
      {"indented begin", " -----BEGIN X-----\nZm9v\n-----END X-----\n", std::nullopt},
      {"byte-order mark", "\xef\xbb\xbf-----BEGIN X-----\nZm9v\n-----END X-----\n", std::nullopt},
      {"begin after a carriage return", "\r-----BEGIN X-----\nZm9v\n-----END X-----\n", std::nullopt},
      {"empty label", "-----BEGIN -----\nZm9v\n-----END -----\n", "foo"},
      {"label with spaces", "-----BEGIN X509 CERTIFICATE-----\nZm9v\n-----END X509 CERTIFICATE-----\n", "foo"},
      {"label ending in a dash", "-----BEGIN X------\nZm9v\n-----END X------\n", "foo"},
      {"labels differ", "-----BEGIN X-----\nZm9v\n-----END Y-----\n", std::nullopt},
      {"labels differ by a space", "-----BEGIN X -----\nZm9v\n-----END X-----\n", std::nullopt},
      {"first end line decides", "-----BEGIN X-----\nZm9v\n-----END Y-----\n-----END X-----\n", std::nullopt},
      {"blanks after begin", "-----BEGIN X----- \t\r\nZm9v\n-----END X-----\n", "foo"},
      {"begin short of dashes", "-----BEGIN X----\nZm9v\n-----END X----\n", std::nullopt},
      {"begin with text after", "-----BEGIN X-----x\nZm9v\n-----END X-----x\n", std::nullopt},
      {"begin without space", "-----BEGINX-----\nZm9v\n-----ENDX-----\n", std::nullopt},
      {"begin with lone carriage return", "-----BEGIN X-----\r \nZm9v\n-----END X-----\n", std::nullopt},
      {"begin is the last line", "-----BEGIN X-----", std::nullopt},
      {"begin then line feed only", "-----BEGIN X-----\n", std::nullopt},
      {"blanks after end", "-----BEGIN X-----\nZm9v\n-----END X----- \t \r\n", "foo"},
      {"blanks after end at data end", "-----BEGIN X-----\nZm9v\n-----END X----- \t", "foo"},
      {"carriage return at data end", "-----BEGIN X-----\nZm9v\n-----END X-----\r", std::nullopt},
      {"two carriage returns", "-----BEGIN X-----\nZm9v\n-----END X-----\r\r\n", std::nullopt},
      {"carriage return then blank", "-----BEGIN X-----\nZm9v\n-----END X-----\r \n", std::nullopt},
      {"text after end", "-----BEGIN X-----\nZm9v\n-----END X----- x\n", std::nullopt},
      {"indented end", "-----BEGIN X-----\nZm9v\n -----END X-----\n", std::nullopt},
      {"end without space", "-----BEGIN X-----\nZm9v\n-----ENDX-----\n-----END X-----\n", std::nullopt},
      {"no end", "-----BEGIN X-----\nZm9v\n", std::nullopt},
      {"empty block", "-----BEGIN X-----\n-----END X-----\n", ""},
      {"blank body", "-----BEGIN X-----\n \r\n\t\n-----END X-----\n", ""},
      {"blanks anywhere in body", "-----BEGIN X-----\n Zm\t9\rv \r\n\n-----END X-----\n", "foo"},
      {"long line", "-----BEGIN X-----\nZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9vZm9v\n-----END X-----\n",
       "foofoofoofoofoofoofoofoofoofoofoofoofoofoofoofoofoofoo"},
      {"missing padding", "-----BEGIN X-----\nZg\n-----END X-----\n", std::nullopt},
      {"text after padding", "-----BEGIN X-----\nZg==\nZg==\n-----END X-----\n", std::nullopt},
      {"blank lines after padding", "-----BEGIN X-----\nZg==\n\n \n-----END X-----\n", "f"},
      {"bad character", "-----BEGIN X-----\nZm9v!\n-----END X-----\n", std::nullopt},
      {"headers", "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: A,B\n\nZm9v\n-----END X-----\n", "foo"},
      {"line after headers is body", "-----BEGIN X-----\na:b\nZm9v\n-----END X-----\n", "foo"},
      {"text line after headers", "-----BEGIN X-----\na:b\nxyz!\nZm9v\n-----END X-----\n", std::nullopt},
      {"end right after headers", "-----BEGIN X-----\na:b\n-----END X-----\n", std::nullopt},
      {"end right after headers, later end", "-----BEGIN X-----\na:b\n-----END X-----\n\n-----END X-----\n", std::nullopt},
      {"blank line then end after headers", "-----BEGIN X-----\na:b\n\n-----END X-----\n", ""},
      {"data ends in headers", "-----BEGIN X-----\na:b\nc:d\n", std::nullopt},
      {"end line holding a colon is a header", "-----BEGIN X:Y-----\n-----END X:Y-----\n", std::nullopt},
      {"colon label, body first", "-----BEGIN X:Y-----\nZm9v\n-----END X:Y-----\n", "foo"},
      {"colon only later in body", "-----BEGIN X-----\nZm9v\na:b\n-----END X-----\n", std::nullopt},
      {"chain", "-----BEGIN X-----\nZm9v\n-----END X-----\n-----BEGIN X-----\nYmFy\n-----END X-----\n", "foo"},
      {"bad padding, then a good block",
       "-----BEGIN X-----\nZg\n-----END X-----\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", "bar"},
      {"labels differ, then a good block",
       "-----BEGIN X-----\nZm9v\n-----END Y-----\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", "bar"},
      {"begin nested in a dropped block", "-----BEGIN X-----\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", "bar"},
      {"same label nested", "-----BEGIN X-----\nZm9v\n-----BEGIN X-----\nYmFy\n-----END X-----\n", "bar"},
      {"begin ending headers starts the next candidate",
       "-----BEGIN X-----\na:b\n-----BEGIN Y-----\n-----END Y-----\n", ""},
      {"begin among headers is skipped",
       "-----BEGIN X-----\n-----BEGIN a:b-----\nZm9v\n-----END a:b-----\n", std::nullopt},
      {"begin after headers of a dropped block",
       "-----BEGIN X-----\na:b\n\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", "bar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> expected;
    if (c.bytes) expected = std::string(*c.bytes);
    EXPECT_EQ(fastSearch(c.data, GetParam()), expected);
    EXPECT_EQ(plainSearch(c.data, GetParam()), expected);
  }
}

// The label and the place of the BEGIN line are those of the block found,
// not of a candidate dropped before it.
TEST_P(PemAtLevel, TellsTheLabelAndWhereTheBlockBegins) {
  struct Case {
    std::string_view data;
    std::string_view label;
    size_t beginOffset;
    size_t endOffset;  // the END line's line feed, or the end of the data
  };
  const Case cases[] = {
      {"-----BEGIN CERTIFICATE-----\nZm9v\n-----END CERTIFICATE-----\n", "CERTIFICATE", 0, 58},
      {"text\n-----BEGIN -----\r\nZm9v\n-----END -----\r\nmore", "", 5, 43},
      {"-----BEGIN X-----\nZg\n-----END X-----\n-----BEGIN PRIVATE KEY-----\nZm9v\n-----END PRIVATE KEY-----\n",
       "PRIVATE KEY", 37, 95},
      {"-----BEGIN X-----\n-----BEGIN a b-----\nYmFy\n-----END a b-----", "a b", 18, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<uint8_t> der;
    PemBlock block;
    ASSERT_TRUE(findFirstPemBlock(c.data, der, block, GetParam()));
    EXPECT_EQ(block.label, c.label);
    EXPECT_EQ(block.beginOffset, c.beginOffset);
    EXPECT_EQ(block.endOffset, c.endOffset);
    std::string copy(c.data);
    ASSERT_TRUE(findFirstPemBlockInPlace(copy, block, GetParam()));
    EXPECT_EQ(block.label, c.label);
    EXPECT_EQ(block.beginOffset, c.beginOffset);
    EXPECT_EQ(block.endOffset, c.endOffset);
  }
}

// What PemBlocks yields: each block's label, the line of its BEGIN line and
// its bytes.
struct Yielded {
  std::string label;
  size_t line;
  std::string bytes;
  bool operator==(const Yielded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Yielded& y) {
  out << '{' << y.label << ", line " << y.line << ", ";
  if (y.bytes.size() > 40) return out << y.bytes.size() << " bytes}";
  return out << y.bytes << '}';
}

std::string repeat(std::string_view text, size_t times) {
  std::string result;
  for (size_t i = 0; i < times; ++i) result += text;
  return result;
}

std::vector<Yielded> everyBlock(PemBlocks& blocks) {
  std::vector<Yielded> found;
  PemBlock block;
  size_t line = 0;
  while (blocks.next(block, line)) {
    found.push_back({std::string(block.label), line, std::string(block.der.begin(), block.der.end())});
  }
  PemBlock after;
  EXPECT_FALSE(blocks.next(after, line));
  return found;
}

// Every block in turn, numbered by the lines of the text as it was, whether
// the bodies are decoded in the room or over their own text, which a room too
// small for the rest of the data decides body by body; and the same
// after a first block that the first-block search found.
TEST_P(PemAtLevel, EveryBlockInTurn) {
  const std::string longBody = std::string(3000, 'A') + "\n" + std::string(4000, 'B') + "\n\n";
  struct Case {
    const char* name;
    std::string data;
    std::vector<Yielded> blocks;
  };
  const Case cases[] = {
      {"none", "text\n-----BEGIN X-----\nZm9\n-----END X-----\n", {}},
      {"back to back",
       "-----BEGIN A-----\nZm9v\n-----END A-----\n-----BEGIN B-----\nYm\nFy\n-----END B-----\n",
       {{"A", 1, "foo"}, {"B", 4, "bar"}}},
      {"text, a refused candidate and headers between",
       "x\n-----BEGIN A-----\nZm9v\n-----END A-----\n\n-----BEGIN B-----\n!!\n-----END B-----\n"
       "-----BEGIN C-----\nProc-Type: 4\n\nYmFy\n-----END C-----\nend\n",
       {{"A", 2, "foo"}, {"C", 9, "bar"}}},
      {"crlf and no final line feed",
       "-----BEGIN A-----\r\nZm9v\r\n-----END A-----\r\n-----BEGIN B-----\r\nYmFy\r\n-----END B-----",
       {{"A", 1, "foo"}, {"B", 4, "bar"}}},
      {"an empty body", "-----BEGIN A-----\n-----END A-----\n-----BEGIN B-----\nZg==\n-----END B-----\n",
       {{"A", 1, ""}, {"B", 3, "f"}}},
      {"a long body", "-----BEGIN A-----\n" + longBody + "-----END A-----\n\n-----BEGIN B-----\nZg==\n-----END B-----\n",
       {{"A", 1, std::string(2250, '\0') + repeat("\x04\x10\x41", 1000)}, {"B", 7, "f"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Room for the whole rest of the data, room for short bodies only, and none.
    std::vector<uint8_t> room(c.data.size() + kBase64OutputSlack);
    std::vector<uint8_t> small(16);
    for (std::span<uint8_t> given : {std::span<uint8_t>(room), std::span<uint8_t>(small), std::span<uint8_t>()}) {
      std::string data = c.data;
      PemBlocks blocks(data, given, GetParam());
      EXPECT_EQ(everyBlock(blocks), c.blocks);

      // Going on after the first-block search's block, decoded over its text.
      std::string again = c.data;
      PemBlock first;
      if (!findFirstPemBlockInPlace(again, first, GetParam())) continue;
      PemBlocks rest(again, given, first, GetParam());
      EXPECT_EQ(everyBlock(rest), std::vector<Yielded>(c.blocks.begin() + 1, c.blocks.end()));
    }
  }
}

TEST_P(PemAtLevel, LeavesOutputAloneWhenNothingIsFound) {
  std::vector<uint8_t> der = {1, 2, 3};
  ASSERT_FALSE(findFirstPemBlock("-----BEGIN X-----\nZg\n-----END X-----\n", der, GetParam()));
  EXPECT_EQ(der, (std::vector<uint8_t>{1, 2, 3}));
}

// Bodies of hundreds of kilobytes, valid or refused near their end.
TEST_P(PemAtLevel, LongBodies) {
  std::string body;
  for (int line = 0; line < 3000; ++line) body += std::string(64, "QUJD"[line % 4]) + "\n";
  const std::string valid = "-----BEGIN X-----\n" + body + "-----END X-----\n";
  std::string spoiled = valid;
  spoiled[spoiled.size() - 40] = '-';
  const std::string spoiledThenShort = spoiled + "-----BEGIN Y-----\nZg==\n-----END Y-----\n";
  for (std::string_view data : {std::string_view(valid), std::string_view(spoiled),
                                 std::string_view(spoiledThenShort)}) {
    SCOPED_TRACE(data.size());
    EXPECT_EQ(fastSearch(data, GetParam()), plainSearch(data, GetParam()));
  }
  EXPECT_EQ(fastSearch(valid, GetParam())->size(), 3000u * 48);
  EXPECT_EQ(fastSearch(spoiled, GetParam()), std::nullopt);
  EXPECT_EQ(fastSearch(spoiledThenShort, GetParam()), std::optional<std::string>("f"));
}

// Builds inputs line by line from fragments that make the rules meet in every
// order and checks that the fast search agrees with the plain one.
TEST_P(PemAtLevel, AgreesWithThePlainReaderOnGeneratedInputs) {
  const std::string_view lines[] = {
      "-----BEGIN X-----", "-----BEGIN X-----", "-----BEGIN Y-----", "-----BEGIN -----", "-----BEGIN a:b-----",
      "-----BEGIN X----",  "-----END X-----",   "-----END X-----",   "-----END Y-----",  "-----END -----",
      "-----END a:b-----", "-----END ",         "a:b",               "a:b",              "Zm9v",
      "Zm9v",              "YmFy",              "Zg==",              "Zm8=",             "Zg",
      "=",                 "AA",                "x",                 "",                 "",
  };
  const std::string_view tails[] = {"", "", "", "", " ", "\t", "\r", "=", " x"};
  const std::string_view ends[] = {"\n", "\n", "\n", "\n", "\r\n", "\r\n", "", "\r", " \n", "\r \n"};
  std::mt19937 random(2024);
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> picked;
    for (size_t count = random() % 10; picked.size() < count;) {
      std::string line(lines[random() % std::size(lines)]);
      if (random() % 4 == 0) line += tails[random() % std::size(tails)];
      picked.push_back(line + std::string(ends[random() % std::size(ends)]));
    }
    // Half the inputs get a matching pair around some of the lines.
    if (random() % 2 == 0) {
      size_t first = random() % (picked.size() + 1);
      size_t last = first + random() % (picked.size() - first + 1);
      picked.insert(picked.begin() + static_cast<std::ptrdiff_t>(last), "-----END X-----\n");
      picked.insert(picked.begin() + static_cast<std::ptrdiff_t>(first), "-----BEGIN X-----\n");
    }
    std::string data;
    for (const std::string& line : picked) data += line;
    SCOPED_TRACE(testing::Message() << '"' << data << '"');
    std::optional<std::string> expected = plainSearch(data, GetParam());
    ASSERT_EQ(fastSearch(data, GetParam()), expected);
    found += expected.has_value();
  }
  // The generator must reach blocks often enough for the comparison to matter.
  EXPECT_GT(found, 1000);
}

// The count that a bundle is bounded by before any block is decoded: the
// certificate blocks that PemBlocks finds, on inputs built from fragments
// that meet in every order; the data stays as it was, counting stops at the
// limit, and a count over the data's start carries on to the same total.
TEST_P(PemAtLevel, CountsTheCertificateBlocksThatPemBlocksFinds) {
  const std::string_view lines[] = {
      "-----BEGIN CERTIFICATE-----", "-----BEGIN CERTIFICATE-----", "-----BEGIN TRUSTED CERTIFICATE-----",
      "-----BEGIN X-----",           "-----END CERTIFICATE-----",   "-----END CERTIFICATE-----",
      "-----END TRUSTED CERTIFICATE-----", "-----END X-----", "a:b", "Zm9v", "YmFy", "Zg==", "Zg", "x", "",
      "-----END ", "-----BEGIN CERTIFICATE", "--------------------------------------------------",
      "MIIDmTCCAz6gAwIBAgIQBctnP0hHL4aJYn9kF8nXUTAKBggqhkjOPQQDAjBmMQsw",
      "MIIDmTCCAz6gAwIBAgIQBctnP0hHL4aJYn9kF8nXUTAKBggqhkjOPQQDAjBmMQsw",
      "MIIDmTCCAz6gAwIBAgIQBctnP0hHL4aJYn9kF8nXUTAKBgg:hkjOPQQDAjBmMQsw",
      "MIIDmTCCAz6gAwIBAgIQBctnP0hHL4aJYn9kF8nXUTAKBggqhkjOPQQDAjBmMQs",
  };
  const std::string_view ends[] = {"\n", "\n", "\n", "\r\n", "", " \n"};
  std::mt19937 random(2026);
  size_t blocks = 0;
  for (int round = 0; round < 25000; ++round) {
    std::string data;
    for (size_t count = random() % 14, i = 0; i < count; ++i) {
      data.append(lines[random() % std::size(lines)]).append(ends[random() % std::size(ends)]);
    }
    SCOPED_TRACE(testing::Message() << '"' << data << '"');
    const std::string before = data;
    const size_t counted = countCertificateBlocks(data, 100, GetParam());
    ASSERT_EQ(data, before);
    size_t expected = 0;
    std::string decoded = data;
    PemBlocks all(decoded, {}, GetParam());
    PemBlock block;
    size_t line = 0;
    while (all.next(block, line)) {
      if (isCertificateLabel(block.label)) ++expected;
    }
    ASSERT_EQ(counted, expected);
    // The BEGIN lines bound it from above, and count up to their own limit.
    ASSERT_GE(countCertificateBeginLines(data, 100), expected);
    ASSERT_LE(countCertificateBeginLines(data, 1), 1u);
    if (expected > 1) {
      EXPECT_EQ(countCertificateBlocks(data, expected - 1, GetParam()), expected - 1);
    }
    // The data cut anywhere, as a step of a read leaves it: the complete
    // blocks of the start, and the count carried on from their end, are the
    // whole data's; a block whose END line runs to the cut is left for later.
    for (int cut = 0; cut < 4 && !data.empty(); ++cut) {
      const size_t at = cut == 0 ? data.size() : random() % data.size();
      SCOPED_TRACE(at);
      const CertificateBlockCount start = countCompleteCertificateBlocks(std::string_view(data).substr(0, at), 100, GetParam());
      ASSERT_LE(start.end, at);
      ASSERT_TRUE(start.end == 0 || data[start.end - 1] == '\n');
      ASSERT_EQ(start.certificates + countCertificateBlocks(std::string_view(data).substr(start.end), 100, GetParam()),
                expected);
      // So do the BEGIN lines that the start decides, carried on from the dash where it stopped.
      const CertificateBlockCount begins = countArrivedCertificateBeginLines(std::string_view(data).substr(0, at), 100);
      ASSERT_LE(begins.end, at);
      ASSERT_EQ(begins.certificates + countCertificateBeginLines(std::string_view(data).substr(begins.end), 100),
                countCertificateBeginLines(data, 100));
    }
    blocks += expected;
  }
  EXPECT_GT(blocks, 1000u);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, PemAtLevel, testing::ValuesIn(supportedVectorLevels()), vectorLevelTestName);

}  // namespace

}  // namespace pem
