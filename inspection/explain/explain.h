#pragma once

// The explanation layer (namespace explain): why a file reads as 0, in words
// an operator can act on (a read failure, a first BEGIN line that starts no
// PEM block, the certificate rule that refused it: refusal_words.h), and the
// companion's lines. It works from an inspection's results, so it uses the
// whole inspection and the layers it needs below it: reading, pem, der, ec
// (the curves' names and sizes) and x509; and, to tell what a file that is
// no PEM looks like (recognise.h), the container readers' marks: pkcs7, jks
// and crl.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inspection/crl/crl.h"
#include "inspection/inspect.h"
#include "inspection/pem/pem.h"
#include "inspection/pem/plain_pem.h"
#include "inspection/reading/file_reader.h"
#include "inspection/x509/certificate.h"

namespace explain {

// What the probe publishes for a file and, when that is 0, why.
struct Explanation {
  inspection::Inspection inspection;
  std::string reason;  // empty when the file reads good
};

// Why `detail`, made from `path` with `buffers`, reads as 0 (empty when it
// reads good): the read failure, why the first BEGIN line starts no PEM block,
// or the certificate rule with its field and DER offset. It works from the
// bytes the inspection left in `buffers`, so it must come before the buffers'
// next use.
std::string explainInspection(const char* path, const inspection::InspectionDetail& detail,
                              const inspection::InspectionBuffers& buffers);

// The same, but for a file that holds no PEM certificate first and looks like
// something else the launcher reads (recognise.h): what it looks like and
// the launcher's config line that reads it, in place of advice that does not
// fit it ("the file is a PKCS#12 keystore, not a PEM certificate; the
// launcher reads it with the config line \"pkcs12 passphrase-file=/PATH
// /x.p12\""). Advice only: a file is read as its entry says.
std::string explainInspectionWithAdvice(const char* path, const inspection::InspectionDetail& detail,
                                        const inspection::InspectionBuffers& buffers);

// Both of the above.
Explanation explainCertificate(const char* path, inspection::InspectionBuffers& buffers);

// The companion's line for a file, without a line feed:
// "/etc/ssl/a.pem": readable 1, notAfter 2031-05-01T12:00:00Z (1935403200)
// "/etc/ssl/b.pem": readable 0: REASON
std::string explanationLine(std::string_view path, const Explanation& explanation);

// The line of a CRL file, without a line feed:
// "/etc/openvpn/crl.pem": readable 1, thisUpdate 2026-...Z (N), nextUpdate 2027-...Z (N)
// "/etc/x/crl.pem": readable 1, thisUpdate 2026-...Z (N); the CRL has no nextUpdate
// "/etc/y/crl.pem": readable 0: REASON
std::string crlLine(std::string_view path, const crl::CrlReading& reading);

// The same as explainInspection for `detail` made by inspectCertificateBytes
// from `data`: the words for a file holding these bytes.
std::string explainBytesInspection(std::string_view data, const inspection::InspectionDetail& detail);

// Why the file at `path` could not be read, as `result` tells.
std::string describeReadFailure(const char* path, const reading::ReadResult& result);

// Why a certificate block of a bundle reads as 0 (empty when it reads good):
// the certificate rule that refused it, with the field, the DER offset and
// the block's line. Before the next block is asked for.
std::string explainCertificateBlock(const inspection::CertificateBlock& certificate);

// Why `data`, whose blocks `blocks` went through without finding a
// certificate block, holds none: the words for a file without a PEM block, or
// the label of its first block. Empty when there was a certificate block.
std::string explainNoCertificateBlock(std::string_view data, const inspection::CertificateBlocks& blocks);

// A later certificate block of a file whose first certificate is a CA: one
// that is not a CA and expires sooner, which the probe does not see.
struct SoonerLeaf {
  size_t position = 0;  // among the file's certificate blocks, as a bundle counts them
  size_t line = 0;
  int64_t expires = 0;
};

// The lines of a certificate's identity, each after `indent` and ending in a
// line feed:
//   subject CN=example.org
//   issuer CN=R11,O=Let's Encrypt,C=US
//   serial 04A1...
//   valid 2026-01-01T00:00:00Z to 2026-03-31T23:59:59Z (90 days)
std::string identityLines(const x509::Certificate& certificate, std::string_view indent);

// A lifetime of `seconds` as a person says it: in hours under two days ("36
// hours"), in days and hours under 30 days ("6 days 16 hours"), else in
// days ("90 days").
std::string describeLifetime(int64_t seconds);

// What the companion tells of the certificate blocks after a readable file's
// first, from one walk over them.
struct LaterBlocks {
  // For each, "  certificate N (line L)" and its identity lines further
  // indented, or "  certificate N (line L): readable 0: REASON"; N counts the
  // file's certificate blocks from 1, as the launcher numbers a bundle's.
  std::string lines;
  // When the first certificate is a CA, the later block that is not a CA and
  // expires soonest, if that is sooner than the first.
  std::optional<SoonerLeaf> soonerLeaf;
};

// For `detail` made from `buffers` (before their next use); nothing when it
// reads 0.
LaterBlocks describeLaterBlocks(const inspection::InspectionDetail& detail, inspection::InspectionBuffers& buffers);

// Its sooner leaf alone.
std::optional<SoonerLeaf> findSoonerLeaf(const inspection::InspectionDetail& detail,
                                        inspection::InspectionBuffers& buffers);

// What the file holds, for the companion's line after the file's own, without
// a line feed; how to watch such a file is the launcher's to say.
std::string soonerLeafLine(std::string_view path, const SoonerLeaf& leaf);

// Why `data`, which holds no PEM block, holds none: why its first BEGIN
// line's candidate starts none, as the plain PEM reader tells it; empty when
// that candidate is a block after all.
std::string describeMissingPemBlock(std::string_view data);

// The words of `why`, its lines written "line N" and its texts quoted.
std::string describeNoBlock(const pem::NoBlock& why);

// 2031-05-01T12:00:00Z.
std::string formatInstant(int64_t unixSeconds);

}  // namespace explain
