#pragma once

// A Kafka-style node's files in the formats that are not PEM, made by
// openssl and keytool as they are made on nodes, for the launcher's and the
// companion's tests.

#include <cstdint>
#include <string>

inline constexpr const char* kNodePassphrase = "kafka-Store-Secret-7731";
inline constexpr const char* kWrongNodePassphrase = "not-the-Store-Secret-0451";

// Made in a directory: ca.pem (CN=Kafka CA, 10 years) and leaf.pem
// (CN=broker1, 400 days, issued by it); kafka.pass (0400, kNodePassphrase),
// wrong.pass (0400, kWrongNodePassphrase), shared.pass (0664);
// kafka.server.truststore.jks (JKS: caroot the CA, root:2026 the leaf);
// kafka.server.keystore.p12 (OpenSSL 3's default under kafka.pass: the leaf
// named kafka, then the CA unnamed) and kafka.server.keystore.jks (keytool's
// copy of it: key entry kafka, the leaf then the CA); broker.cer (the leaf
// in DER); chain.p7b and chain.p7c (the leaf and the CA, PEM and DER); and
// crl.pem, made by openssl ca -gencrl for 180 days as easy-rsa makes it.
struct NodeFormats {
  int64_t leafNotAfter = 0;  // as openssl reads them
  int64_t caNotAfter = 0;
};
NodeFormats makeNodeFormats(const std::string& directory);

// The standard output of a shell command; a failure of the test when it
// exits other than 0.
std::string shellOutput(const std::string& command);

// "nextUpdate=Jun 29 05:27:27 2027 GMT", as openssl crl prints its dates, in
// seconds since the epoch.
int64_t opensslDate(const std::string& line);
