// The Java keystore reader. The first byte says how long a passphrase the
// next bytes are; the rest is the keystore, read without the passphrase and
// with it. Whatever the
// bytes, the reading is certificates or one reason, never holding the
// passphrase; each certificate lies inside the keystore, a chain's places
// count up from 1; a passphrase changes nothing but whether the digest
// verifies, and the words of a refusal are the same with it as without,
// or one of the two fixed sentences that say it is wrong.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>

#include "fuzz/check.h"
#include "inspection/jks/jks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t passphraseSize = std::min<size_t>(data[0], size - 1);
  const std::span<const uint8_t> passphrase(data + 1, passphraseSize);
  const std::span<const uint8_t> file(data + 1 + passphraseSize, size - 1 - passphraseSize);

  const jks::KeystoreReading open = jks::readKeystore(file, {});
  if (!open.error.empty()) FUZZ_CHECK(open.certificates.empty());
  for (char c : open.error) FUZZ_CHECK(c != '\n');
  FUZZ_CHECK(open.certificates.size() <= jks::kMaxEntries);
  FUZZ_CHECK(!open.digestChecked);
  uint32_t previous = 0;
  for (const jks::KeystoreCertificate& certificate : open.certificates) {
    FUZZ_CHECK(certificate.der.data() >= file.data() &&
               certificate.der.data() + certificate.der.size() <= file.data() + file.size());
    FUZZ_CHECK(certificate.position == 0 || certificate.position == 1 || certificate.position == previous + 1);
    previous = certificate.position;
  }

  const jks::KeystoreReading checked = jks::readKeystore(file, {true, passphrase});
  if (checked.error.empty()) {
    FUZZ_CHECK(checked.digestChecked && open.error.empty());
    FUZZ_CHECK(checked.certificates.size() == open.certificates.size());
  } else {
    FUZZ_CHECK(checked.certificates.empty() && !checked.digestChecked);
    if (open.error.empty()) {
      FUZZ_CHECK(checked.error == "wrong passphrase (the keystore's integrity digest does not verify)" ||
                 checked.error == "the passphrase is not valid UTF-8, so it cannot be the keystore's");
    } else {
      FUZZ_CHECK(checked.error == open.error);
    }
  }
  return 0;
}
