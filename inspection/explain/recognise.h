#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace explain {

// What a file looks like by its structure alone, for advice on the entry that
// would watch it (a file is always read as its entry says, never as it looks):
// X(shape, words, config line), the line with PATH where the file's path goes.
#define EXPLAIN_FILE_SHAPES(X)                                                                     \
  X(kPemCertificate, "a PEM certificate", "PATH")                                                  \
  X(kPemBundle, "PEM certificates, several", "bundle PATH")                                        \
  X(kPemCrl, "a PEM CRL", "crl PATH")                                                              \
  X(kPemPkcs7, "a PEM PKCS#7 bundle", "pkcs7 PATH")                                                \
  X(kDerCertificate, "a DER certificate", "der PATH")                                              \
  X(kDerCrl, "a DER CRL", "crl PATH")                                                              \
  X(kDerPkcs7, "a DER PKCS#7 bundle", "pkcs7 PATH")                                                \
  X(kPkcs12, "a PKCS#12 keystore", "pkcs12 passphrase-file=/PATH PATH")                            \
  X(kJks, "a JKS keystore", "jks PATH")                                                            \
  X(kJceks, "a JCEKS keystore", "jks PATH")                                                        \
  X(kKubeconfig, "a kubeconfig", "kubeconfig PATH")                                                \
  X(kUnknown, "nothing the launcher reads", "")

enum class FileShape : uint8_t {
#define EXPLAIN_SHAPE(shape, words, line) shape,
  EXPLAIN_FILE_SHAPES(EXPLAIN_SHAPE)
#undef EXPLAIN_SHAPE
};

// What `bytes`, a whole file, look like. BER's indefinite lengths are looked
// through, as PKCS#12 and Windows's PKCS#7 writers use them.
[[nodiscard]] FileShape recogniseFileShape(std::span<const uint8_t> bytes);

// The shape in words, e.g. "a DER CRL".
[[nodiscard]] std::string_view fileShapeWords(FileShape shape);

// The launcher's config line that watches `path` as `shape` ("crl /x.crl");
// empty for kUnknown. A PKCS#12 line keeps /PATH for its passphrase file.
[[nodiscard]] std::string watchLine(FileShape shape, std::string_view path);

}  // namespace explain
