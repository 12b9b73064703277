// Every certificate of the system's CA store must read with the notAfter that
// OpenSSL gives it, except those listed with the rule that refuses them.

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "inspection/x509/certificate.h"

namespace x509 {

namespace {

constexpr const char* kCaStore = "/etc/ssl/certs";

struct Refused {
  const char* file;
  const char* rule;
};
// Empty: every certificate of Debian 12's store reads as good.
const std::vector<Refused> kRefused = {};

// The decoded bytes of the first PEM block.
std::optional<std::vector<uint8_t>> firstBlock(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (bio == nullptr) return std::nullopt;
  char* label = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long size = 0;
  std::optional<std::vector<uint8_t>> out;
  // The label, header and data are allocated by OpenSSL and become the caller's to free only when
  // the read succeeds.
  if (PEM_read_bio(bio, &label, &header, &data, &size) == 1) {
    out.emplace(data, data + size);
    OPENSSL_free(label);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  return out;
}

// The reference value for the comparison; nullopt when OpenSSL itself cannot decode the
// certificate or its time.
std::optional<int64_t> openSslNotAfter(const std::vector<uint8_t>& der) {
  const unsigned char* at = der.data();
  X509* cert = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
  if (cert == nullptr) return std::nullopt;
  ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
  int days = 0;
  int seconds = 0;
  std::optional<int64_t> out;
  // The difference from time 0 is the Unix time itself, with no local time zone involved. Days and
  // seconds share a sign, so one second before 1970 comes as 0 days and -1 seconds, which adds up
  // to -1.
  if (epoch != nullptr && ASN1_TIME_diff(&days, &seconds, epoch, X509_get0_notAfter(cert)) == 1) {
    out = int64_t{days} * 86400 + seconds;
  }
  ASN1_TIME_free(epoch);
  X509_free(cert);
  return out;
}

TEST(CaStore, EveryCertificateReadsAsOpenSslReadsIt) {
  std::vector<std::string> files;
  std::error_code error;
  // The error_code forms do not throw for a missing or unreadable folder; the list then stays
  // empty and the test is skipped.
  for (std::filesystem::directory_iterator it(kCaStore, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".pem") files.push_back(it->path().filename().string());
  }
  if (files.empty()) GTEST_SKIP() << "no certificates in " << kCaStore << " (package ca-certificates)";
  // Directory order is unspecified; sorting keeps the failure output in the same order from run to
  // run.
  std::sort(files.begin(), files.end());

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::optional<std::vector<uint8_t>> der = firstBlock(std::string(kCaStore) + "/" + file);
    ASSERT_TRUE(der.has_value());
    std::optional<int64_t> expected = openSslNotAfter(*der);
    ASSERT_TRUE(expected.has_value());
    Certificate certificate;
    bool good = parseCertificate(*der, certificate);
    // Has a meaning only when `good` holds, as the parser leaves the facts at their defaults on a
    // refusal.
    const int64_t got = certificate.notAfter;
    auto refused =
        std::find_if(kRefused.begin(), kRefused.end(), [&](const Refused& r) { return file == r.file; });
    // A listed certificate has to be refused still, so an entry that no longer applies fails the
    // test.
    if (refused != kRefused.end()) {
      EXPECT_FALSE(good) << "listed as refused (" << refused->rule << ") but read";
    } else if (!good) {
      ADD_FAILURE() << "refused";
    } else {
      EXPECT_EQ(got, *expected);
    }
  }
}

}  // namespace

}  // namespace x509
