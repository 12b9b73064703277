/*
 * Checks the key derivations, HMAC and CBC decryption by giving libcrypto and the functions under
 * test the same patterned bytes and comparing the results. One table pairs each digest with
 * libcrypto's own and drives both derivation tests. The cipher test goes the other way round:
 * libcrypto encrypts, cbcDecrypt has to give the plaintext back, and then a wrong key and a
 * truncated input have to be noticed. The inputs are fixed, so a failure repeats from run to run.
 * A last test checks what a move leaves in each SecretBytes.
 */
#include "inspection/pkcs12/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7 * i modulo 256, so seed 0xf0 gives f0, f7, fe, 05. As 7 is odd, no value
// repeats within 256 bytes, and a shifted or swapped byte shows up in a comparison.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

struct DigestCase {
  pkcs12::Digest digest;
  const EVP_MD* (*md)();
};
const DigestCase kDigestCases[] = {{pkcs12::Digest::kSha1, EVP_sha1},     {pkcs12::Digest::kSha224, EVP_sha224},
                                   {pkcs12::Digest::kSha256, EVP_sha256}, {pkcs12::Digest::kSha384, EVP_sha384},
                                   {pkcs12::Digest::kSha512, EVP_sha512}};

// The derivation against libcrypto's over passwords and salts shorter and
// longer than a block, outputs of one and several digests, and one and
// many iterations: the block repetition and the carry over I_j are where
// an implementation goes wrong.
TEST(Pkcs12DeriveKey, MatchesOpenSsl) {
  for (const DigestCase& digest : kDigestCases) {
    // 130 bytes are more than one block of every digest here (64 bytes up to SHA-256, 128 for
    // SHA-384 and SHA-512). With 0 the hashed input holds salt alone.
    for (size_t passwordSize : {size_t{0}, size_t{2}, size_t{18}, size_t{130}}) {
      // 65 is one byte over a 64-byte block, so the salt has to be stretched to 128 bytes there,
      // while it still fits in one 128-byte block.
      for (size_t saltSize : {size_t{1}, size_t{8}, size_t{65}}) {
        for (int iterations : {1, 3, 2048}) {
          for (uint8_t id : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
            const Bytes password = pattern(passwordSize, 0xf0);
            const Bytes salt = pattern(saltSize, 0x31);
            // Two whole digests and five bytes of a third: 45 bytes for SHA-1, so the input blocks
            // are updated twice and the last digest is cut.
            const size_t length = 2 * pkcs12::digestSize(digest.digest) + 5;
            Bytes expected(length);
            // The _uni function takes the password bytes as they stand, without converting text,
            // so the pattern need not be a valid BMPString.
            ASSERT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(password.data()), static_cast<int>(password.size()),
                                         const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()), id,
                                         iterations, static_cast<int>(length), expected.data(), digest.md()),
                      1)
                << "password " << passwordSize << " salt " << saltSize;
            Bytes got(length);
            pkcs12::pkcs12DeriveKey(digest.digest, id, password, salt, static_cast<uint32_t>(iterations), got);
            ASSERT_EQ(got, expected) << EVP_MD_get0_name(digest.md()) << " password " << passwordSize << " salt "
                                     << saltSize << " iterations " << iterations << " id " << int{id};
          }
        }
      }
    }
  }
}

TEST(Pbkdf2AndHmac, MatchOpenSsl) {
  for (const DigestCase& digest : kDigestCases) {
    // HMAC hashes a key longer than its block first; 200 bytes take that path for every digest, 9
    // for none.
    for (size_t passwordSize : {size_t{0}, size_t{9}, size_t{200}}) {
      const Bytes password = pattern(passwordSize, 0x41);
      const Bytes salt = pattern(16, 0x02);
      // 50 bytes take three SHA-1 outputs (20 + 20 + 10) but only part of a single SHA-512 one.
      Bytes expected(50);
      ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                  salt.data(), static_cast<int>(salt.size()), 1000, digest.md(),
                                  static_cast<int>(expected.size()), expected.data()),
                1);
      Bytes got(expected.size());
      pkcs12::derivePbkdf2(digest.digest, password, salt, 1000, got);
      EXPECT_EQ(got, expected) << EVP_MD_get0_name(digest.md()) << " password " << passwordSize;

      const Bytes data = pattern(1000, 0x77);
      unsigned int macLength = 0;
      Bytes mac(EVP_MAX_MD_SIZE);
      ASSERT_NE(HMAC(digest.md(), password.data(), static_cast<int>(password.size()), data.data(), data.size(),
                     mac.data(), &macLength),
                nullptr);
      // Cut to the length libcrypto reported. Comparing vectors compares sizes too, so this also
      // checks digestSize.
      mac.resize(macLength);
      Bytes ours(pkcs12::digestSize(digest.digest));
      pkcs12::computeHmac(digest.digest, password, data, ours);
      EXPECT_EQ(ours, mac) << EVP_MD_get0_name(digest.md());
    }
  }
}

// Ciphertext from libcrypto, with its PKCS#7 padding, decrypted by ours;
// the wrong key shows as bad padding (or, rarely, garbage that is no
// longer the plaintext).
TEST(CbcDecrypt, ReadsWhatOpenSslEncryptsAndTellsBadPadding) {
  // RC2 is in OpenSSL 3's legacy provider.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading any provider explicitly turns off the automatic loading of the default one, which the
  // AES and triple DES ciphers come from.
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  ASSERT_NE(legacy, nullptr);
  ASSERT_NE(standard, nullptr);
  struct Case {
    pkcs12::Cipher cipher;
    const char* name;
    int keyBits;  // RC2's effective key bits
  };
  const Case cases[] = {{pkcs12::Cipher::kAes128, "AES-128-CBC", 0},      {pkcs12::Cipher::kAes192, "AES-192-CBC", 0},
                        {pkcs12::Cipher::kAes256, "AES-256-CBC", 0},      {pkcs12::Cipher::kDesEde3, "DES-EDE3-CBC", 0},
                        {pkcs12::Cipher::kDesEde2, "DES-EDE-CBC", 0},     {pkcs12::Cipher::kRc2With40BitKey, "RC2-40-CBC", 40},
                        {pkcs12::Cipher::kRc2With128BitKey, "RC2-CBC", 128}};
  for (const Case& c : cases) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.name, nullptr);
    ASSERT_NE(cipher, nullptr) << c.name;
    const Bytes key = pattern(pkcs12::keySize(c.cipher), 0x10);
    const Bytes iv = pattern(pkcs12::blockSize(c.cipher), 0x20);
    // Size 0 encrypts to one block of padding, and 16 gets a whole extra block. 1000 is a multiple
    // of 8 but not of 16, so it gets a full block of padding with the 8-byte ciphers and 8 bytes
    // with AES.
    for (size_t plainSize : {size_t{0}, size_t{1}, size_t{16}, size_t{1000}}) {
      const Bytes plain = pattern(plainSize, 0x55);
      Bytes encrypted(plainSize + 32);
      EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
      int written = 0;
      int last = 0;
      ASSERT_EQ(EVP_DecryptInit_ex(context, cipher, nullptr, nullptr, nullptr), 1);
      ASSERT_EQ(EVP_EncryptInit_ex(context, cipher, nullptr, nullptr, nullptr), 1);
      // The key length and RC2's effective bits have to be set after the cipher is chosen and
      // before the key is given. For a cipher of fixed key length this call fails if keySize
      // disagrees with libcrypto.
      ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size())), 1);
      if (c.keyBits != 0) {
        ASSERT_GT(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_SET_RC2_KEY_BITS, c.keyBits, nullptr), 0);
      }
      // The null cipher keeps the one chosen above, together with its key length and effective
      // bits.
      ASSERT_EQ(EVP_EncryptInit_ex(context, nullptr, nullptr, key.data(), iv.data()), 1);
      ASSERT_EQ(EVP_EncryptUpdate(context, encrypted.data(), &written, plain.data(), static_cast<int>(plain.size())), 1);
      ASSERT_EQ(EVP_EncryptFinal_ex(context, encrypted.data() + written, &last), 1);
      EVP_CIPHER_CTX_free(context);
      encrypted.resize(static_cast<size_t>(written + last));

      std::vector<uint8_t> out;
      ASSERT_EQ(pkcs12::cbcDecrypt(c.cipher, key, iv, encrypted, out), pkcs12::DecryptResult::kDone)
          << c.name << " " << plainSize;
      EXPECT_EQ(out, plain) << c.name << " " << plainSize;

      // Each byte is one higher than in the right key. DES ignores the lowest bit of a key byte,
      // so 0x10 and 0x11 are the same to it, but the next pair, 0x17 and 0x18, differs.
      const Bytes wrongKey = pattern(key.size(), 0x11);
      const pkcs12::DecryptResult wrong = pkcs12::cbcDecrypt(c.cipher, wrongKey, iv, encrypted, out);
      EXPECT_TRUE(wrong == pkcs12::DecryptResult::kPaddingWrong || out != plain) << c.name;
      // The ciphertext is at least one whole block, so one byte less is never a multiple of the
      // block size.
      EXPECT_EQ(pkcs12::cbcDecrypt(c.cipher, key, iv, std::span(encrypted).first(encrypted.size() - 1), out),
                pkcs12::DecryptResult::kNotWholeBlocks);
    }
    EVP_CIPHER_free(cipher);
  }
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(standard);
}

TEST(SecretBytes, WipesWhatItHeldWhenMovedOver) {
  pkcs12::SecretBytes first(4);
  first.data()[0] = 9;
  pkcs12::SecretBytes second(std::move(first));
  // The moved-from size has to be 0: its pointer is null by now, and the destructor wipes as many
  // bytes as the size says.
  EXPECT_EQ(first.size(), 0u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second.data()[0], 9);
}

}  // namespace
