// What a C programmer would write with OpenSSL's libcrypto: one process,
// PEM_read_X509 per file, notAfter from X509_get0_notAfter, and the textfile
// published the way the probe publishes it.
//   openssl_peer -output FILE CERT...
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "textfile.h"

static int notAfter(const char* path, int64_t* expires) {
  FILE* file = fopen(path, "re");
  if (file == NULL) return 0;
  X509* certificate = PEM_read_X509(file, NULL, NULL, NULL);
  fclose(file);
  if (certificate == NULL) return 0;
  struct tm tm;
  int ok = ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &tm);
  if (ok) *expires = (int64_t)timegm(&tm);
  X509_free(certificate);
  return ok;
}

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[1], "-output") != 0) return 2;
  Text text = {NULL, 0, 0};
  if (!textReserve(&text, argc - 3, argv + 3) || !textTimestamp(&text)) return 1;
  for (int i = 3; i < argc; ++i) {
    int64_t expires = 0;
    int good = notAfter(argv[i], &expires);
    if (!textFileLines(&text, argv[i], good, good ? expires : 0)) return 1;
  }
  return textPublish(&text, argv[2]) ? 0 : 1;
}
