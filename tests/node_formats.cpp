/*
 * Fills a directory with keys, certificates, stores, bundles and a CRL by running openssl and
 * keytool through the shell, and turns dates printed by openssl into epoch seconds. A command that
 * exits badly is recorded as a test failure but does not stop the sequence, so one broken step can
 * bring further failures after it. Order matters: the CA signs the leaf, and the two then feed the
 * stores, the bundles and the CRL.
 */
#include "tests/node_formats.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <gtest/gtest.h>

#include "tests/openssl_certificates.h"
#include "tests/scratch_directory.h"

std::string shellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  // The byte count goes to append, so zero bytes in the output survive. Reading to the end before
  // pclose keeps the command from writing into a closed pipe.
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  const int status = pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; death by a
  // signal also fails.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << out;
  return out;
}

int64_t opensslDate(const std::string& line) {
  struct tm parts {};
  // In "nextUpdate=Jun 29 ..." the '=' is at index 10, so parsing starts at 11. Without an '=',
  // npos + 1 wraps to 0 and the whole line is parsed.
  const char* text = line.c_str() + line.find('=') + 1;
  EXPECT_NE(strptime(text, "%b %d %H:%M:%S %Y GMT", &parts), nullptr) << line;
  // timegm takes the fields as UTC; mktime would shift them by the local time zone.
  return timegm(&parts);
}

NodeFormats makeNodeFormats(const std::string& d) {
  const auto in = [&](const std::string& command) { return shellOutput("cd " + d + " && " + command + " 2>&1"); };
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  in("openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Kafka CA'");
  in("openssl req" + ec + " -keyout leaf.key -out leaf.csr -subj /CN=broker1");
  in("openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 400 -out leaf.pem");
  const struct {
    const char* name;
    const char* passphrase;
    mode_t mode;
  } passFiles[] = {{"kafka.pass", kNodePassphrase, 0400},
                   {"wrong.pass", kWrongNodePassphrase, 0400},
                   {"shared.pass", kNodePassphrase, 0664}};
  for (const auto& file : passFiles) {
    writeFile(d + "/" + file.name, std::string(file.passphrase) + "\n");
    // Set after the write, since mode 0400 keeps an owner other than root from opening the file to
    // write. chmod also ignores the umask, which could strip group write from 0664.
    EXPECT_EQ(chmod((d + "/" + file.name).c_str(), file.mode), 0);
  }
  const std::string storepass = std::string(" -storepass ") + kNodePassphrase;
  in("keytool -importcert -noprompt -alias caroot -file ca.pem -storetype JKS -keystore kafka.server.truststore.jks" +
     storepass);
  in("keytool -importcert -noprompt -alias 'root:2026' -file leaf.pem -storetype JKS"
     " -keystore kafka.server.truststore.jks" + storepass);
  in("openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile ca.pem -name kafka -passout file:kafka.pass"
     " -out kafka.server.keystore.p12");
  in(std::string("keytool -importkeystore -noprompt -srckeystore kafka.server.keystore.p12 -srcstoretype PKCS12"
                 " -srcstorepass ") + kNodePassphrase + " -destkeystore kafka.server.keystore.jks -deststoretype JKS"
                 " -deststorepass " + kNodePassphrase);
  in("openssl x509 -in leaf.pem -outform DER -out broker.cer");
  in("openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem -out chain.p7b");
  in("openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem -outform DER -out chain.p7c");
  // As easy-rsa makes one: openssl ca over its index, 180 days.
  writeFile(d + "/ca.cnf", "[ca]\ndefault_ca = easyrsa\n[easyrsa]\ndatabase = " + d + "/index.txt\ncrlnumber = " + d +
                               "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 180\ncertificate = " + d +
                               "/ca.pem\nprivate_key = " + d + "/ca.key\n");
  writeFile(d + "/index.txt", "");
  writeFile(d + "/crlnumber", "01\n");
  in("openssl ca -gencrl -config ca.cnf -out crl.pem");
  // A certificate that cannot be read back gives -1.
  return {openSslNotAfter(readFile(d + "/leaf.pem")).value_or(-1), openSslNotAfter(readFile(d + "/ca.pem")).value_or(-1)};
}
