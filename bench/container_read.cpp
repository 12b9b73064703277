// Reads one container file once, for callgrind to count the reading alone:
//   container_read jks FILE [PASSPHRASE_FILE]   the Java keystore reader
//   container_read pem FILE                     a PEM bundle's blocks found and decoded
//   container_read parse FILE                   the same, then each certificate's strict parse
// Each reading is one function that callgrind's --toggle-collect names; the
// file's read and the copy PEM decodes over stay outside it, and no
// certificate is parsed: that strict parse is the same whatever holds the DER.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inspection/jks/jks.h"
#include "inspection/pem/pem.h"
#include "inspection/x509/certificate.h"

namespace {

std::vector<uint8_t> readWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[gnu::noinline]] size_t readJks(const std::vector<uint8_t>& file, jks::Passphrase passphrase, size_t& bytes) {
  const jks::KeystoreReading reading = jks::readKeystore(file, passphrase);
  for (const jks::KeystoreCertificate& certificate : reading.certificates) bytes += certificate.der.size();
  return reading.error.empty() ? reading.certificates.size() : 0;
}

[[gnu::noinline]] size_t readPemBundle(std::vector<char>& text, std::vector<uint8_t>& room, size_t& bytes) {
  pem::PemBlocks blocks(text, room, pem::detectVectorLevel());
  pem::PemBlock block;
  size_t line = 0;
  size_t count = 0;
  while (blocks.next(block, line)) {
    if (!pem::isCertificateLabel(block.label)) continue;
    bytes += block.der.size();
    ++count;
  }
  return count;
}

// The parse that follows either reading, counted on its own.
[[gnu::noinline]] size_t parseAll(const std::vector<std::vector<uint8_t>>& certificates) {
  size_t good = 0;
  for (const std::vector<uint8_t>& der : certificates) {
    x509::Certificate certificate;
    if (x509::parseCertificate(der, certificate)) ++good;
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: container_read jks|pem FILE [PASSPHRASE_FILE]\n");
    return 2;
  }
  std::vector<uint8_t> file = readWhole(argv[2]);
  size_t bytes = 0;
  size_t count = 0;
  if (std::strcmp(argv[1], "jks") == 0) {
    std::vector<uint8_t> passphrase;
    if (argc > 3) {
      passphrase = readWhole(argv[3]);
      while (!passphrase.empty() && (passphrase.back() == '\n' || passphrase.back() == '\r')) passphrase.pop_back();
    }
    count = readJks(file, {argc > 3, passphrase}, bytes);
  } else if (std::strcmp(argv[1], "parse") == 0) {
    std::vector<char> text(file.begin(), file.end());
    std::vector<uint8_t> room(file.size());
    pem::PemBlocks blocks(text, room, pem::detectVectorLevel());
    pem::PemBlock block;
    size_t line = 0;
    std::vector<std::vector<uint8_t>> certificates;
    while (blocks.next(block, line)) certificates.emplace_back(block.der.begin(), block.der.end());
    count = parseAll(certificates);
  } else {
    std::vector<char> text(file.begin(), file.end());
    std::vector<uint8_t> room(file.size());
    count = readPemBundle(text, room, bytes);
  }
  std::printf("%zu certificates, %zu bytes of DER\n", count, bytes);
  return count > 0 ? 0 : 1;
}
