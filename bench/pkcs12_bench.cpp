#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "inspection/inspect.h"
#include "inspection/pkcs12/crypto.h"
#include "inspection/pkcs12/pkcs12.h"
#include "inspection/x509/certificate.h"

namespace {

constexpr int kCertificates = 150;

// 150 self-signed P-256 certificates as one PEM bundle and as PKCS#12 files
// that OpenSSL writes of the same certificates: without MAC or encryption,
// its default (PBES2 AES-256, MAC HMAC-SHA256, 2048 iterations each), and
// the same with one iteration, which leaves the decryption without the
// derivation's cost.
struct Files {
  std::string pem;
  std::string plain;
  std::string encrypted;
  std::string encryptedOneIteration;
  bool made = false;
};

std::string slurp(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  fclose(file);
  return text;
}

const Files& files() {
  static const Files made = [] {
    Files out;
    char pattern[] = "/tmp/certificate_metrics_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return out;
    const std::string dir = pattern;
    const std::string script =
        "cd " + dir + " && for i in $(seq " + std::to_string(kCertificates) + "); do "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null -days $((i * 7)) "
        "-subj /CN=bench$i 2>/dev/null; done > bundle.pem && "
        "openssl pkcs12 -export -nokeys -in bundle.pem -nomac -certpbe NONE -passout pass:x -out plain.p12 && "
        "openssl pkcs12 -export -nokeys -in bundle.pem -passout pass:x -out encrypted.p12 && "
        "openssl pkcs12 -export -nokeys -in bundle.pem -iter 1 -passout pass:x -out one.p12";
    if (system(script.c_str()) != 0) return out;
    out.pem = slurp(dir + "/bundle.pem");
    out.plain = slurp(dir + "/plain.p12");
    out.encrypted = slurp(dir + "/encrypted.p12");
    out.encryptedOneIteration = slurp(dir + "/one.p12");
    (void)system(("rm -rf " + dir).c_str());
    out.made = !out.pem.empty() && !out.plain.empty() && !out.encrypted.empty();
    return out;
  }();
  return made;
}

// The probe's reading of a bundle: every certificate block found, decoded
// and parsed, from a copy of the file's bytes as a read would leave them.
void pemBundle(benchmark::State& state) {
  const Files& made = files();
  if (!made.made) return state.SkipWithError("openssl could not make the files");
  std::vector<char> data(made.pem.size() + inspection::kDecodeRoomBytes);
  const pem::VectorLevel level = pem::detectVectorLevel();
  for (auto _ : state) {
    std::memcpy(data.data(), made.pem.data(), made.pem.size());
    inspection::CertificateBlocks blocks(std::span(data.data(), made.pem.size()),
                                         std::span(reinterpret_cast<uint8_t*>(data.data()) + made.pem.size(),
                                                   inspection::kDecodeRoomBytes),
                                         level);
    inspection::CertificateBlock block;
    int good = 0;
    while (blocks.next(block)) good += block.inspection.good;
    if (good != kCertificates) return state.SkipWithError("not every certificate read");
    benchmark::DoNotOptimize(good);
  }
}
BENCHMARK(pemBundle);

// A keystore's reading, then each certificate by the same strict parser.
void pkcs12File(benchmark::State& state, const std::string Files::*which) {
  const Files& made = files();
  if (!made.made) return state.SkipWithError("openssl could not make the files");
  const std::string& bytes = made.*which;
  std::vector<uint8_t> data(bytes.size());
  const std::string passphrase = "x";
  const pkcs12::Passphrase given{std::span(reinterpret_cast<const uint8_t*>(passphrase.data()), 1), true};
  for (auto _ : state) {
    std::memcpy(data.data(), bytes.data(), bytes.size());
    pkcs12::Scratch scratch;
    const pkcs12::ContainerReading reading = pkcs12::readPkcs12(data, given, scratch);
    int good = 0;
    for (const pkcs12::ContainedCertificate& certificate : reading.certificates) {
      x509::Certificate parsed;
      good += x509::parseCertificate(certificate.der, parsed) ? 1 : 0;
    }
    if (good != kCertificates) return state.SkipWithError("not every certificate read");
    benchmark::DoNotOptimize(good);
  }
}
BENCHMARK_CAPTURE(pkcs12File, plain, &Files::plain);
BENCHMARK_CAPTURE(pkcs12File, encrypted_one_iteration, &Files::encryptedOneIteration);
BENCHMARK_CAPTURE(pkcs12File, encrypted_2048_iterations, &Files::encrypted);

// The derivations of OpenSSL's default keystore, apart: the MAC key (RFC
// 7292's derivation over SHA-256) and the safe's key (PBKDF2-HMAC-SHA256),
// 2048 iterations each.
void macKeyDerivation(benchmark::State& state) {
  const std::vector<uint8_t> password = {0, 'x', 0, 0};
  const std::vector<uint8_t> salt(8, 1);
  std::vector<uint8_t> key(32);
  for (auto _ : state) {
    pkcs12::pkcs12DeriveKey(pkcs12::Digest::kSha256, 3, password, salt, 2048, key);
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(macKeyDerivation);

void pbkdf2Derivation(benchmark::State& state) {
  const std::vector<uint8_t> password = {'x'};
  const std::vector<uint8_t> salt(8, 1);
  std::vector<uint8_t> key(32);
  for (auto _ : state) {
    pkcs12::derivePbkdf2(pkcs12::Digest::kSha256, password, salt, 2048, key);
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(pbkdf2Derivation);

}  // namespace
