/*
 * Makes self-signed test certificates with OpenSSL and reads validity times, names and serials
 * back out of PEM text. Both makers share one builder and differ in how the common name is
 * checked; the readers each parse the PEM afresh and convert the fields they need. OpenSSL objects
 * are held by unique_ptr, so early returns free them, and failures that are detected come back as
 * an empty string or nullopt.
 */
#include "tests/openssl_certificates.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// The freeing function is a template argument, so the deleter holds no state and needs no pointer
// passed when a unique_ptr is built.
template <auto free>
struct Freer {
  template <typename T>
  void operator()(T* pointer) const {
    free(pointer);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Time = std::unique_ptr<ASN1_TIME, Freer<ASN1_TIME_free>>;

}  // namespace

namespace {

// `type` MBSTRING_UTF8 checks the name as OpenSSL's tools do; a string type
// such as V_ASN1_UTF8STRING takes its bytes as they are.
std::string certificatePem(int64_t notAfter, const std::string& name, int64_t notBefore, int type) {
  const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  const Certificate certificate(X509_new());
  if (!key || !certificate) return {};
  // X.509 versions are encoded from zero, so 2 means v3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  // The -1 appends the entry at the end of the name, and the 0 puts it in a new RDN of its own.
  X509_NAME_add_entry_by_txt(subject, "CN", type, reinterpret_cast<const unsigned char*>(name.data()),
                             static_cast<int>(name.size()), -1, 0);
  // Copies the subject, so it has to come after the CN is added; equal names make the certificate
  // self-issued.
  X509_set_issuer_name(certificate.get(), subject);
  ASN1_TIME_set(X509_getm_notBefore(certificate.get()), static_cast<time_t>(notBefore));
  ASN1_TIME_set(X509_getm_notAfter(certificate.get()), static_cast<time_t>(notAfter));
  X509_set_pubkey(certificate.get(), key.get());
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) return {};
  const Bio out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_X509(out.get(), certificate.get()) != 1) return {};
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied into the returned string before
  // the BIO is freed.
  const long size = BIO_get_mem_data(out.get(), &data);
  return {data, static_cast<size_t>(size)};
}

}  // namespace

std::string openSslCertificatePem(int64_t notAfter, const std::string& name, int64_t notBefore) {
  return certificatePem(notAfter, name, notBefore, MBSTRING_UTF8);
}

std::string openSslCertificatePemWithRawName(int64_t notAfter, const std::string& nameBytes) {
  return certificatePem(notAfter, nameBytes, 0, V_ASN1_UTF8STRING);
}

namespace {

Certificate readPem(const std::string& pem) {
  // The BIO reads straight from pem without copying it, so it must not outlive the string.
  const Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::optional<int64_t> secondsOf(const ASN1_TIME* time) {
  const Time epoch(ASN1_TIME_set(nullptr, 0));
  int days = 0;
  int seconds = 0;
  // ASN1_TIME_diff takes a null time as the current time, so null is refused here first.
  if (!epoch || time == nullptr || ASN1_TIME_diff(&days, &seconds, epoch.get(), time) != 1) return std::nullopt;
  // Days and seconds carry the same sign, so times before 1970 also add up: one second before the
  // epoch is 0 days and -1 second, giving -1. Widening first matters from 2038 on, as 24856 *
  // 86400 = 2147558400 no longer fits a 32-bit int.
  return int64_t{days} * 86400 + seconds;
}

std::optional<std::string> rfc2253(const X509_NAME* name) {
  const Bio out(BIO_new(BIO_s_mem()));
  // The return value is a length on success, so only a negative one is a failure.
  if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253) < 0) return std::nullopt;
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

std::optional<int64_t> openSslNotAfter(const std::string& pem) {
  const Certificate certificate = readPem(pem);
  if (!certificate) return std::nullopt;
  return secondsOf(X509_get0_notAfter(certificate.get()));
}

std::optional<int64_t> openSslNotBefore(const std::string& pem) {
  const Certificate certificate = readPem(pem);
  if (!certificate) return std::nullopt;
  return secondsOf(X509_get0_notBefore(certificate.get()));
}

std::optional<OpenSslIdentity> openSslIdentity(const std::string& pem) {
  const Certificate certificate = readPem(pem);
  if (!certificate) return std::nullopt;
  std::optional<std::string> subject = rfc2253(X509_get_subject_name(certificate.get()));
  std::optional<std::string> issuer = rfc2253(X509_get_issuer_name(certificate.get()));
  // ASN1_INTEGER_to_BN allocates a new BIGNUM that must be freed here, while the serial it reads
  // still belongs to the certificate.
  const std::unique_ptr<BIGNUM, Freer<BN_free>> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
  if (!subject || !issuer || !serial) return std::nullopt;
  // OPENSSL_free is a macro and cannot be a template argument, so Freer does not serve here.
  struct TextFreer {
    void operator()(char* text) const { OPENSSL_free(text); }
  };
  const std::unique_ptr<char, TextFreer> hex(BN_bn2hex(serial.get()));
  if (!hex) return std::nullopt;
  // Copied so that it can be padded: a serial of zero comes from BN_bn2hex as "0" and becomes
  // "00", while 1 is already "01".
  std::string digits = hex.get();
  // openssl x509 -serial prints whole bytes.
  if (digits.size() % 2 != 0) digits.insert(0, 1, '0');
  return OpenSslIdentity{std::move(*subject), std::move(*issuer), std::move(digits)};
}

