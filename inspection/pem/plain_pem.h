#pragma once

// The PEM rules read plainly, a line and a byte at a time: the same first
// block that the fast search finds, or why a file holds none, in words that
// the explanations print. The tests and the fuzzer hold the fast search to
// it; the companion asks it only after the fast search found nothing.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "inspection/pem/pem.h"

namespace pem {

// Why some data holds no PEM block, in the order the reader's checks come,
// and each reason's words. In the words {line} stands for the line the
// reason names, {begin} for the candidate's BEGIN line, {text} for the text
// it quotes and {label} for the BEGIN line's label; the explanations write
// lines as "line N" and quote the texts.
#define PEM_NO_BLOCK_REASONS(X)                                                                                   \
  /* No line starts with a BEGIN line. */                                                                        \
  X(kEmpty, "the file is empty")                                                                                  \
  X(kBeginNotAtLineStart, /* {line}: where the first "-----BEGIN " stands */                                     \
    "its \"-----BEGIN \" ({line}) does not start its line: it is indented or follows a byte-order mark")          \
  X(kBinaryDer,                                                                                                   \
    "the file holds binary DER, not PEM text; convert it with openssl x509 -inform DER -in FILE -out FILE.pem")  \
  X(kNoBeginLine, "no line starts with \"-----BEGIN \": the file holds no PEM block")                             \
  /* The first BEGIN line starts no block: its lines, then its body, {begin} always. */                          \
  X(kBeginLineOpen, "no PEM block is valid: the BEGIN line ({begin}) does not end with \"-----\"")                \
  X(kEndsAfterBegin,                                                                                              \
    "no PEM block is valid: the file ends after the BEGIN line ({begin}), with no body and no END line")         \
  X(kEndsInHeaders,                                                                                               \
    "no PEM block is valid: the file ends after the BEGIN line ({begin}) and its header lines, with no body and " \
    "no END line")                                                                                                \
  X(kNoEndLine, "no PEM block is valid: no line starting with \"-----END \" follows the BEGIN line ({begin})")    \
  X(kEndLineOpen, /* {line}: the END line */                                                                      \
    "no PEM block is valid: the END line ({line}) does not end with \"-----\" (text or a stray carriage return "  \
    "after it)")                                                                                                  \
  X(kEndLabelDiffers, /* {line}: the END line, {text}: its label */                                               \
    "no PEM block is valid: the END line ({line}) has the label {text}, the BEGIN line ({begin}) {label}")        \
  X(kMisplacedPadding, /* {line}: the "=" */                                                                      \
    "no PEM block is valid: the base64 body has a misplaced \"=\" ({line}), in the block that begins on {begin}") \
  X(kTextAfterPadding, /* {line}: the byte */                                                                     \
    "no PEM block is valid: text follows the base64 body's \"=\" padding ({line}), in the block that begins on "  \
    "{begin}")                                                                                                    \
  X(kNotBase64, /* {line}: the byte, {text}: the byte */                                                          \
    "no PEM block is valid: the base64 body holds {text}, which is not base64 ({line}), in the block that "       \
    "begins on {begin}")                                                                                          \
  X(kDigitsAfterPadding, /* {line}: the digit */                                                                  \
    "no PEM block is valid: base64 digits follow the \"=\" padding ({line}), in the block that begins on "        \
    "{begin}")                                                                                                    \
  X(kMissingPadding,                                                                                              \
    "no PEM block is valid: the base64 body lacks its \"=\" padding (its length is not a multiple of four), in "  \
    "the block that begins on {begin}")

enum class NoBlockReason : uint8_t {
#define PEM_NO_BLOCK_REASON_NAME(name, words) name,
  PEM_NO_BLOCK_REASONS(PEM_NO_BLOCK_REASON_NAME)
#undef PEM_NO_BLOCK_REASON_NAME
};

// The reason's words, with their {...} places still open.
[[nodiscard]] std::string_view noBlockWords(NoBlockReason reason);

// Why some data holds no block, and the details the words name; a reason
// fills only those its words name (lines count from 1). The texts point into
// the data.
struct NoBlock {
  NoBlockReason reason = NoBlockReason::kEmpty;
  size_t line = 0;
  size_t beginLine = 0;
  std::string_view text;
  std::string_view label;
};

// The first well-formed PEM block of `data`, as findFirstPemBlock finds it
// (its label, BEGIN and END offsets and bytes; `der` written only then), or
// false and why there is none in `why`: for the first line that starts with
// "-----BEGIN ", why it starts no block, since that is the one the reader of
// a file meant. Time is linear in the data, and the only memory it takes is
// the found block's bytes.
[[nodiscard]] bool readFirstPemBlock(std::string_view data, std::vector<uint8_t>& der, PemBlock& block,
                                     NoBlock& why);

// Why the first line of `data` that starts with "-----BEGIN " starts no
// block (or why there is no such line), reading no candidate after it: for
// data without a block, what readFirstPemBlock says. False, `why` unwritten,
// when that line starts a block.
[[nodiscard]] bool whyFirstBeginLineStartsNoBlock(std::string_view data, NoBlock& why);

}  // namespace pem
