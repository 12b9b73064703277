/*
 * Derives keys from passwords, computes and compares MACs, and decrypts CBC data for PKCS#12 on
 * top of nettle. The hash-based functions reach their algorithm through hashOf, which turns a
 * Digest into nettle's descriptor, so one body serves each digest size. Decryption sets up one
 * cipher's key schedule, runs CBC, then checks and strips the padding. Calls share no state: hash,
 * HMAC and cipher contexts live on the stack and are wiped by their destructors, early returns
 * included.
 */
#include "inspection/pkcs12/crypto.h"

#include <nettle/aes.h>
#include <nettle/arctwo.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace pkcs12 {

namespace {

const nettle_hash& hashOf(Digest digest) {
  switch (digest) {
    case Digest::kSha1: return nettle_sha1;
    case Digest::kSha224: return nettle_sha224;
    case Digest::kSha256: return nettle_sha256;
    case Digest::kSha384: return nettle_sha384;
    case Digest::kSha512: return nettle_sha512;
  }
  return nettle_sha1;
}

// Room for the state of any of the digests: SHA-512's is the largest.
constexpr size_t kHashContextSize = sizeof(sha512_ctx);
constexpr size_t kMaxDigestSize = SHA512_DIGEST_SIZE;
constexpr size_t kMaxBlockSize = SHA512_BLOCK_SIZE;

// nettle casts this storage to its own context structs, which hold 64-bit words for SHA-512; a
// bare byte array would promise an alignment of only 1.
struct alignas(alignof(std::max_align_t)) HashContext {
  std::array<uint8_t, kHashContextSize> bytes;
  ~HashContext() { wipe(bytes.data(), bytes.size()); }
};

// An HMAC over one of the digests, wiped when it goes; PBKDF2 drives it
// through update() and digest().
struct HmacContext {
  const nettle_hash* hash = nullptr;
  // The hash states after the outer and inner key pads, fixed once the key is set; `state` carries
  // the running message. Finishing a MAC restarts `state` from `inner`, so one keyed context
  // serves many messages.
  HashContext outer;
  HashContext inner;
  HashContext state;

  HmacContext(Digest digest, std::span<const uint8_t> key) : hash(&hashOf(digest)) {
    hmac_set_key(outer.bytes.data(), inner.bytes.data(), state.bytes.data(), hash, key.size(), key.data());
  }
  // Static with a void* first, to match the function pointer type nettle_pbkdf2 calls.
  static void update(void* context, size_t length, const uint8_t* data) {
    auto* self = static_cast<HmacContext*>(context);
    hmac_update(self->state.bytes.data(), self->hash, length, data);
  }
  // A `length` below the digest size yields the leading bytes of the MAC.
  static void digest(void* context, size_t length, uint8_t* out) {
    auto* self = static_cast<HmacContext*>(context);
    hmac_digest(self->outer.bytes.data(), self->inner.bytes.data(), self->state.bytes.data(), self->hash, length,
                out);
  }
};

}  // namespace

// explicit_bzero, since a plain memset of memory about to go out of use may be optimized away.
void wipe(void* data, size_t size) {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

size_t digestSize(Digest digest) { return hashOf(digest).digest_size; }

// The password is used byte for byte, so any character encoding or terminator must already be in
// it. `id` separates outputs derived from the same password and salt.
void pkcs12DeriveKey(Digest digest, uint8_t id, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                     uint32_t iterations, std::span<uint8_t> out) {
  const nettle_hash& hash = hashOf(digest);
  const size_t u = hash.digest_size;
  const size_t v = hash.block_size;
  // I = S || P, each repeated to a whole number of v-byte blocks.
  const size_t saltLength = v * ((salt.size() + v - 1) / v);
  // Rounds up: with v = 64, 130 bytes give 64 * (193 / 64) = 192. An empty input gives 0, so its
  // copy loop never runs and never takes a remainder by zero.
  const size_t passwordLength = v * ((password.size() + v - 1) / v);
  SecretBytes input(saltLength + passwordLength);
  for (size_t i = 0; i < saltLength; ++i) input.data()[i] = salt[i % salt.size()];
  for (size_t i = 0; i < passwordLength; ++i) input.data()[saltLength + i] = password[i % password.size()];

  std::array<uint8_t, kMaxBlockSize> diversifier;
  diversifier.fill(id);
  std::array<uint8_t, kMaxDigestSize> a;
  std::array<uint8_t, kMaxBlockSize> b;
  HashContext context;
  size_t written = 0;
  while (written < out.size()) {
    // A = H^r(D || I).
    hash.init(context.bytes.data());
    hash.update(context.bytes.data(), v, diversifier.data());
    hash.update(context.bytes.data(), input.size(), input.data());
    hash.digest(context.bytes.data(), u, a.data());
    // Starts at 1 because the hash above was the first iteration.
    for (uint32_t round = 1; round < iterations; ++round) {
      hash.init(context.bytes.data());
      hash.update(context.bytes.data(), u, a.data());
      hash.digest(context.bytes.data(), u, a.data());
    }
    // The last piece may be short: 24 bytes from SHA-1 take 20, then 4.
    const size_t take = std::min(u, out.size() - written);
    std::copy_n(a.data(), take, out.data() + written);
    written += take;
    if (written == out.size()) break;
    // Each v-byte block I_j of I becomes (I_j + B + 1) mod 2^(8v), where B
    // is A repeated to v bytes.
    for (size_t i = 0; i < v; ++i) b[i] = a[i % u];
    for (size_t block = 0; block < input.size(); block += v) {
      // The starting carry is the "+ 1". Blocks are big-endian numbers, so the addition runs from
      // the last byte to the first: 0xff + 0x01 + 1 = 0x101 stores 0x01 and carries 1. The carry
      // left after the first byte is dropped, which is the modulo.
      unsigned carry = 1;
      for (size_t i = v; i-- > 0;) {
        carry += static_cast<unsigned>(input.data()[block + i]) + b[i];
        input.data()[block + i] = static_cast<uint8_t>(carry);
        carry >>= 8;
      }
    }
  }
  wipe(a.data(), a.size());
  wipe(b.data(), b.size());
}

void derivePbkdf2(Digest prf, std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
            std::span<uint8_t> out) {
  // The password is the HMAC key, set up once for all iterations; `iterations` must be at least 1.
  HmacContext context(prf, password);
  nettle_pbkdf2(&context, &HmacContext::update, &HmacContext::digest, context.hash->digest_size, iterations,
                salt.size(), salt.data(), out.size(), out.data());
}

void computeHmac(Digest digest, std::span<const uint8_t> key, std::span<const uint8_t> data, std::span<uint8_t> out) {
  HmacContext context(digest, key);
  HmacContext::update(&context, data.size(), data.data());
  HmacContext::digest(&context, out.size(), out.data());
}

// Differences are gathered over the full length, with no exit at the first one, so the timing does
// not tell where the contents diverge. Only a length mismatch returns early.
bool equalInConstantTime(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference = static_cast<uint8_t>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

size_t keySize(Cipher cipher) {
  switch (cipher) {
    case Cipher::kAes128: return AES128_KEY_SIZE;
    case Cipher::kAes192: return AES192_KEY_SIZE;
    case Cipher::kAes256: return AES256_KEY_SIZE;
    case Cipher::kDesEde3: return DES3_KEY_SIZE;
    // Two DES keys; cbcDecrypt repeats the first as the third.
    case Cipher::kDesEde2: return 2 * DES_KEY_SIZE;
    case Cipher::kRc2With40BitKey: return 5;
    case Cipher::kRc2With128BitKey: return 16;
  }
  return 0;
}

size_t blockSize(Cipher cipher) {
  switch (cipher) {
    case Cipher::kAes128:
    case Cipher::kAes192:
    case Cipher::kAes256: return AES_BLOCK_SIZE;
    case Cipher::kDesEde3:
    case Cipher::kDesEde2: return DES3_BLOCK_SIZE;
    case Cipher::kRc2With40BitKey:
    case Cipher::kRc2With128BitKey: return ARCTWO_BLOCK_SIZE;
  }
  return 0;
}

namespace {

// Room for the key schedule of any of the ciphers, wiped when it goes.
union CipherContext {
  aes128_ctx aes128;
  aes192_ctx aes192;
  aes256_ctx aes256;
  des3_ctx des3;
  arctwo_ctx arctwo;
  // Leaves the storage unset; cbcDecrypt fills the one member its cipher uses.
  CipherContext() {}
  ~CipherContext() { wipe(this, sizeof(*this)); }
};

// These wrappers have exactly nettle_cipher_func's signature, so cbc_decrypt needs no call through
// a mismatched function pointer type.
void aes128Decrypt(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
  aes128_decrypt(static_cast<const aes128_ctx*>(c), n, d, s);
}
void aes192Decrypt(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
  aes192_decrypt(static_cast<const aes192_ctx*>(c), n, d, s);
}
void aes256Decrypt(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
  aes256_decrypt(static_cast<const aes256_ctx*>(c), n, d, s);
}
void des3Decrypt(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
  des3_decrypt(static_cast<const des3_ctx*>(c), n, d, s);
}
void arctwoDecrypt(const void* c, size_t n, uint8_t* d, const uint8_t* s) {
  arctwo_decrypt(static_cast<arctwo_ctx*>(const_cast<void*>(c)), n, d, s);
}

}  // namespace

// `key` must hold keySize(cipher) bytes and `iv` at least blockSize(cipher). `out` is untouched on
// kNotWholeBlocks and kWeakKey, and emptied on kPaddingWrong.
DecryptResult cbcDecrypt(Cipher cipher, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                         std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  const size_t block = blockSize(cipher);
  // Padding adds at least one byte, so valid ciphertext is never empty; out.back() below relies on
  // that too.
  if (in.empty() || in.size() % block != 0) return DecryptResult::kNotWholeBlocks;
  CipherContext context;
  nettle_cipher_func* decrypt = nullptr;
  switch (cipher) {
    case Cipher::kAes128:
      aes128_set_decrypt_key(&context.aes128, key.data());
      decrypt = aes128Decrypt;
      break;
    case Cipher::kAes192:
      aes192_set_decrypt_key(&context.aes192, key.data());
      decrypt = aes192Decrypt;
      break;
    case Cipher::kAes256:
      aes256_set_decrypt_key(&context.aes256, key.data());
      decrypt = aes256Decrypt;
      break;
    case Cipher::kDesEde3:
    case Cipher::kDesEde2: {
      // Two-key triple DES is K1 K2 K1.
      std::array<uint8_t, DES3_KEY_SIZE> keys;
      std::copy_n(key.data(), 2 * DES_KEY_SIZE, keys.data());
      // The third key comes from bytes 16 to 23 for kDesEde3, and from bytes 0 to 7 again for
      // kDesEde2.
      std::copy_n(key.data() + (cipher == Cipher::kDesEde3 ? 2 * DES_KEY_SIZE : 0), DES_KEY_SIZE,
                  keys.data() + 2 * DES_KEY_SIZE);
      const int good = des3_set_key(&context.des3, keys.data());
      // Wiped before the result is tested, so the weak-key return leaves no copy here.
      wipe(keys.data(), keys.size());
      if (good == 0) return DecryptResult::kWeakKey;
      decrypt = des3Decrypt;
      break;
    }
    case Cipher::kRc2With40BitKey:
    case Cipher::kRc2With128BitKey:
      // The effective key bits are the key's own: 40 for RC2-40, 128 for RC2-128.
      arctwo_set_key_ekb(&context.arctwo, key.size(), key.data(), static_cast<unsigned>(8 * key.size()));
      decrypt = arctwoDecrypt;
      break;
  }
  // cbc_decrypt overwrites its IV with the last ciphertext block, so it works on a copy. Ciphers
  // with 8-byte blocks use only the first half.
  std::array<uint8_t, AES_BLOCK_SIZE> chain{};
  std::copy_n(iv.data(), block, chain.data());
  out.resize(in.size());
  cbc_decrypt(&context, decrypt, block, chain.data(), in.size(), out.data(), in.data());
  // PKCS#7 padding: n bytes of value n, 1 <= n <= the block size.
  const uint8_t pad = out.back();
  bool padded = pad >= 1 && pad <= block;
  // `pad` is at most one block and `out` holds at least one, so the index stays in range.
  for (size_t i = 0; padded && i < pad; ++i) padded = out[out.size() - 1 - i] == pad;
  if (!padded) {
    out.clear();
    return DecryptResult::kPaddingWrong;
  }
  // Sixteen bytes ending in 03 03 03 leave 13; a single block that is all padding leaves `out`
  // empty, still with kDone.
  out.resize(out.size() - pad);
  return DecryptResult::kDone;
}

}  // namespace pkcs12
