// Writes the certificates of a PEM bundle as the trusted certificate entries
// of a keystore, with Java's own KeyStore writer, in one JVM:
//   java bench/MakeTruststore.java JKS|JCEKS OUT BUNDLE.pem PASSPHRASE
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.security.KeyStore;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;

public class MakeTruststore {
  public static void main(String[] args) throws Exception {
    KeyStore store = KeyStore.getInstance(args[0]);
    store.load(null, null);
    CertificateFactory factory = CertificateFactory.getInstance("X.509");
    int index = 0;
    try (InputStream in = new FileInputStream(args[2])) {
      for (Certificate certificate : factory.generateCertificates(in)) {
        store.setCertificateEntry("certificate-" + index++, certificate);
      }
    }
    try (OutputStream out = new FileOutputStream(args[1])) {
      store.store(out, args[3].toCharArray());
    }
  }
}
