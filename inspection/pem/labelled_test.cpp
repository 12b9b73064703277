/*
 * Checks that the labelled search passes over a sound block of another label and a wanted one
 * whose body is no base64.
 */
#include "inspection/pem/labelled.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool isCrl(std::string_view label) { return label == "X509 CRL"; }

TEST(FindFirstPemBlockLabelled, PassesOverOtherLabelsAndBrokenBlocks) {
  const std::string text =
      "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n"
      "-----BEGIN X509 CRL-----\n!!!!\n-----END X509 CRL-----\n"
      "-----BEGIN X509 CRL-----\nREVG\n-----END X509 CRL-----";
  std::vector<uint8_t> der;
  pem::PemBlock block;
  ASSERT_TRUE(pem::findFirstPemBlockLabelled(text, isCrl, der, block, pem::detectVectorLevel()));
  EXPECT_EQ(std::string(block.der.begin(), block.der.end()), "DEF");
  // Found in a search resumed after the certificate, so that start must be added back to both
  // offsets.
  EXPECT_EQ(block.beginOffset, text.rfind("-----BEGIN"));
  EXPECT_EQ(block.endOffset, text.size());
  // Only the certificate is left: its label is refused and the data ends.
  EXPECT_FALSE(pem::findFirstPemBlockLabelled(text.substr(0, text.find("-----BEGIN X509")), isCrl, der, block,
                                              pem::detectVectorLevel()));
}

}  // namespace
