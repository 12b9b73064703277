#pragma once

// The cryptography a PKCS#12 file asks for, on nettle: the digests and
// ciphers its algorithm identifiers name, PBKDF2 and HMAC, and the key
// derivation of RFC 7292 Appendix B that nettle lacks, for the legacy
// pbeWithSHAAnd* schemes and the MAC key. Every buffer and context that
// holds passphrase-derived material is wiped before it is released.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pkcs12 {

// Overwrites `size` bytes in a way the compiler does not drop.
void wipe(void* data, size_t size);

// A heap buffer of a size fixed when it is made, wiped when it goes: for
// passphrases and keys, which must never be left behind by a reallocation.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size == 0 ? nullptr : new uint8_t[size]()), size_(size) {}
  ~SecretBytes() { wipe(bytes_.get(), size_); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) { other.size_ = 0; }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe(bytes_.get(), size_);
      bytes_ = std::move(other.bytes_);
      size_ = other.size_;
      other.size_ = 0;
    }
    return *this;
  }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  std::span<uint8_t> span() { return {bytes_.get(), size_}; }
  std::span<const uint8_t> span() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

enum class Digest : uint8_t { kSha1, kSha224, kSha256, kSha384, kSha512 };

// The digest's output size in bytes.
size_t digestSize(Digest digest);

// RFC 7292 B.2: `out.size()` bytes for purpose `id` (1 key, 2 IV, 3 MAC
// key) from `password` (already a BMPString with its two zero bytes, or
// empty) and `salt`, hashing `iterations` times.
void pkcs12DeriveKey(Digest digest, uint8_t id, std::span<const uint8_t> password, std::span<const uint8_t> salt,
                     uint32_t iterations, std::span<uint8_t> out);

// PBKDF2 with HMAC over `prf`.
void derivePbkdf2(Digest prf, std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
            std::span<uint8_t> out);

// HMAC of `data` under `key` into `out`, of digestSize(digest) bytes.
void computeHmac(Digest digest, std::span<const uint8_t> key, std::span<const uint8_t> data, std::span<uint8_t> out);

// Whether two byte strings of one length are equal, in time that does not
// depend on where they differ.
[[nodiscard]] bool equalInConstantTime(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The block ciphers in CBC mode that PKCS#12 files are encrypted with.
enum class Cipher : uint8_t { kAes128, kAes192, kAes256, kDesEde3, kDesEde2, kRc2With40BitKey, kRc2With128BitKey };

size_t keySize(Cipher cipher);
size_t blockSize(Cipher cipher);

enum class DecryptResult : uint8_t { kDone, kNotWholeBlocks, kPaddingWrong, kWeakKey };

// Decrypts `in` in CBC mode with `key` and `iv` (keySize and blockSize
// bytes) into `out`, which gets the plaintext without its PKCS#7 padding.
[[nodiscard]] DecryptResult cbcDecrypt(Cipher cipher, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                       std::span<const uint8_t> in, std::vector<uint8_t>& out);

}  // namespace pkcs12
