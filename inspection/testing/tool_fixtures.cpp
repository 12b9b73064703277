/*
 * Runs the openssl command line to make throwaway keys, certificates, CAs and CRLs, and reads its
 * output back into values that tests can compare with. A CA is a self-signed certificate plus the
 * small file database that "openssl ca" works from. That database lives on disk in the CA's
 * directory, so makeCa must come before makeCrl, and revocations carry over from one CRL to the
 * next.
 */
#include "inspection/testing/tool_fixtures.h"

#include <openssl/evp.h>

#include <ctime>

#include "inspection/testing/tool_run.h"

namespace tooltest {

MadeCertificate makeCertificate(const std::string& directory, const std::string& name, int days) {
  MadeCertificate made;
  made.name = name;
  made.pemPath = directory + "/" + name + ".pem";
  made.keyPath = directory + "/" + name + ".key";
  const std::string derPath = directory + "/" + name + ".der";
  // -nodes leaves the key unencrypted, so later signing with it needs no passphrase.
  mustRun({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
           made.keyPath, "-out", made.pemPath, "-days", std::to_string(days), "-subj", "/CN=" + name});
  mustRun({"openssl", "x509", "-in", made.pemPath, "-outform", "DER", "-out", derPath});
  made.der = readBytes(derPath);
  // The expiry is read back from the certificate, not computed from `days`; iso_8601 gives the
  // layout parseIsoTime expects.
  made.notAfter = opensslTime(
      mustRun({"openssl", "x509", "-in", made.pemPath, "-noout", "-enddate", "-dateopt", "iso_8601"}), "notAfter=");
  return made;
}

// Reads the text as UTC whatever the local zone, and ignores what follows the seconds: "1970-01-02
// 00:00:00Z" gives 86400. Text that does not match gives -1.
int64_t parseIsoTime(const std::string& text) {
  std::tm tm{};
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return -1;
  return static_cast<int64_t>(timegm(&tm));
}

int64_t opensslTime(const std::string& output, const std::string& key) {
  const size_t at = output.find(key);
  if (at == std::string::npos) return -1;
  return parseIsoTime(output.substr(at + key.size()));
}

std::vector<std::vector<uint8_t>> pemBodies(const std::string& text, const std::string& label) {
  std::vector<std::vector<uint8_t>> bodies;
  // The dashes and line feed after the label make it match whole: CERTIFICATE does not find
  // CERTIFICATE REQUEST.
  const std::string begin = "-----BEGIN " + label + "-----\n";
  const std::string end = "-----END " + label + "-----";
  for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
    const size_t from = at + begin.size();
    const size_t to = text.find(end, from);
    std::string base64;
    for (size_t i = from; i < to; ++i) {
      if (text[i] != '\n' && text[i] != '\r') base64.push_back(text[i]);
    }
    std::vector<uint8_t> body(base64.size() / 4 * 3 + 3);
    const int written = EVP_DecodeBlock(body.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                        static_cast<int>(base64.size()));
    // EVP_DecodeBlock counts padding as zero bytes, so each '=' takes one off: "TQ==" decodes to 3
    // bytes, of which 1 is kept.
    size_t size = static_cast<size_t>(written);
    if (!base64.empty() && base64.back() == '=') --size;
    if (base64.size() > 1 && base64[base64.size() - 2] == '=') --size;
    body.resize(size);
    bodies.push_back(std::move(body));
  }
  return bodies;
}

}  // namespace tooltest

namespace tooltest {

// The file names besides the certificate's are fixed, so each CA needs its own directory.
MadeCa makeCa(const std::string& directory, const std::string& name) {
  MadeCa made;
  made.directory = directory;
  made.ca = makeCertificate(directory, name, 3650);
  made.config = directory + "/ca.cnf";
  writeBytes(directory + "/index.txt", {});
  const std::string number = "1000\n";
  writeBytes(directory + "/crlnumber", std::vector<uint8_t>(number.begin(), number.end()));
  const std::string config = "[ca]\ndefault_ca = here\n[here]\ndatabase = " + directory +
                             "/index.txt\ncrlnumber = " + directory + "/crlnumber\ncertificate = " + made.ca.pemPath +
                             "\nprivate_key = " + made.ca.keyPath + "\ndefault_md = sha256\n";
  writeBytes(made.config, std::vector<uint8_t>(config.begin(), config.end()));
  return made;
}

std::string makeCrl(const MadeCa& ca, const std::vector<MadeCertificate>& revoke, int hours,
                    const std::string& name) {
  // Revoking only marks the certificate in index.txt; the CRL is generated from there, so this
  // comes first.
  for (const MadeCertificate& certificate : revoke) {
    mustRun({"openssl", "ca", "-config", ca.config, "-revoke", certificate.pemPath, "-crl_reason", "keyCompromise"});
  }
  const std::string path = ca.directory + "/" + name;
  mustRun({"openssl", "ca", "-config", ca.config, "-gencrl", "-crlhours", std::to_string(hours), "-out", path});
  return path;
}

}  // namespace tooltest
