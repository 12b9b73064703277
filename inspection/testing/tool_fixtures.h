#pragma once

// Certificates and containers that openssl and keytool make at test time, and
// what those tools report of them, for the container readers' tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tooltest {

struct MadeCertificate {
  std::string name;          // its common name
  std::string pemPath;       // the certificate in PEM
  std::string keyPath;       // its private key in PEM
  std::vector<uint8_t> der;  // the certificate in DER, from openssl x509 -outform DER
  int64_t notAfter = 0;      // as openssl x509 -enddate reports it
};

// A self-signed P-256 certificate valid for `days`, made in `directory`.
MadeCertificate makeCertificate(const std::string& directory, const std::string& name, int days);

// "2027-01-30 04:48:50Z" or the same after "notAfter=" and the like, as
// openssl's -dateopt iso_8601 writes it, in seconds since the epoch.
int64_t parseIsoTime(const std::string& text);

// The time after `key` (e.g. "nextUpdate=") in openssl's output, -1 if absent.
int64_t opensslTime(const std::string& output, const std::string& key);

// The blocks of a PEM text labelled `label`, each decoded.
std::vector<std::vector<uint8_t>> pemBodies(const std::string& text, const std::string& label);

}  // namespace tooltest

namespace tooltest {

// A CA folder for openssl ca in `directory`, with `ca` as its certificate.
struct MadeCa {
  std::string directory;
  std::string config;
  MadeCertificate ca;
};
MadeCa makeCa(const std::string& directory, const std::string& name);

// openssl ca -revoke for each of `revoke`, then -gencrl with -crlhours
// `hours`, in PEM; the CRL's path.
std::string makeCrl(const MadeCa& ca, const std::vector<MadeCertificate>& revoke, int hours,
                    const std::string& name);

}  // namespace tooltest
