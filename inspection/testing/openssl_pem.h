#pragma once

// Base64 and PEM text as libcrypto writes them, for the tests that feed the
// readers text they did not write themselves; their binaries link libcrypto.

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pemtest {

// `bytes` in base64, one line without line feeds.
inline std::string opensslBase64(std::span<const uint8_t> bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(written));
  return text;
}

inline std::string opensslBase64(std::string_view bytes) {
  return opensslBase64(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// `bytes` as a PEM block labelled `label`, its body in lines of 64 characters.
inline std::string opensslPem(std::span<const uint8_t> bytes, std::string_view label = "CERTIFICATE") {
  const std::string text = opensslBase64(bytes);
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  for (size_t i = 0; i < text.size(); i += 64) pem += text.substr(i, 64) + "\n";
  return pem + "-----END " + std::string(label) + "-----\n";
}

inline std::string opensslPem(std::string_view bytes, std::string_view label = "CERTIFICATE") {
  return opensslPem(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), label);
}

}  // namespace pemtest
