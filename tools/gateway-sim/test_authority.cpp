// Test certificate authority, generated with the OpenSSL C API (P-256 keys, SHA-256).
#include "test_authority.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace zt::sim::gateway {
namespace {

namespace fs = std::filesystem;

constexpr char kCaCertFile[] = "ca-cert.pem";
constexpr char kCaKeyFile[] = "ca-key.pem";
constexpr char kServerCertFile[] = "server-cert.pem";
constexpr char kServerKeyFile[] = "server-key.pem";
constexpr char kOrganisation[] = "Zentrip Gateway Simulator";
constexpr char kCaName[] = "Zentrip Gateway Simulator Test CA";
constexpr char kServerName[] = "localhost";
constexpr char kServerAltNames[] = "IP:127.0.0.1,DNS:localhost";
constexpr long kCaDays = 3650;
// MakeCert turns days into seconds; for example 825 days is 825 × 86400 = 71,280,000 seconds from
// now.
constexpr long kServerDays = 825;

// These deleters let unique_ptr free the OpenSSL objects and close the files on every early
// return.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using File = std::unique_ptr<FILE, FileClose>;

// Returns null when the file cannot be opened or holds no readable PEM private key; callers treat
// either case as missing.
Key ReadKey(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return Key(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

Cert ReadCert(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return nullptr;
  return Cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
}

// The inner scope closes the file before the permissions change, so the key is fully written by
// then.
bool WriteKey(const std::string& path, EVP_PKEY* key) {
  {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f || PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      return false;
    }
  }
  std::error_code ec;
  // Owner read and write replace all other bits; a failure here is not reported and the function
  // still returns true.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return true;
}

bool WriteCert(const std::string& path, X509* cert) {
  File f(std::fopen(path.c_str(), "wb"));
  return f && PEM_write_X509(f.get(), cert) == 1;
}

// The extension is freed here after the add, whether the add succeeded or not.
bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Draws 16 random bytes for the serial; with the top bit cleared the value stays below 2^127, so
// the encoded integer is positive and fits in 16 bytes.
bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (!bn) return false;
  const bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

// True when both halves of the certificate's ECDSA signature take their full 32 bytes. DER drops
// the leading zero bytes of an integer, and some verifiers (wine's crypt32, under which the
// Windows build is tested) reject such a valid signature.
bool FullLengthSignature(const X509* cert) {
  // Decodes the signature bits back into r and s; any decode failure counts as not full length, so
  // MakeCert simply signs again.
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  if (!signature) return false;
  const unsigned char* p = signature->data;
  std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)> sig(
      d2i_ECDSA_SIG(nullptr, &p, signature->length), ECDSA_SIG_free);
  if (!sig) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  // BN_num_bytes drops leading zeros, so a value below 2^248 gives 31 and fails; 32 bytes is the
  // full size of a P-256 value.
  return BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
}

// A certificate for `key` named `commonName`, signed by the issuer (self-signed when null).
Cert MakeCert(EVP_PKEY* key, const char* commonName, long days, bool authority, X509* issuer,
              EVP_PKEY* issuerKey) {
  // Builds a version 3 certificate (the field holds 2) in this order: serial, validity, key,
  // subject, issuer, extensions, signature; any failing step returns null.
  Cert cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) return nullptr;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);  // tolerate clock skew
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(kOrganisation), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // For the self-signed CA the certificate is its own signer, so the issuer name equals the
  // subject.
  X509* signer = issuer ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names the signer, so "keyid:always" copies the signer's subject key identifier;
  // for the self-signed CA that is the one added just before, which is why the subject key
  // identifier must come first.
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  bool ok = AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash") &&
            AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  // The CA may sign certificates and revocation lists; the server certificate is a leaf for
  // serverAuth carrying the alternative names.
  if (authority) {
    ok = ok && AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), &ctx, NID_subject_alt_name, kServerAltNames);
  }
  if (!ok) return nullptr;
  // ECDSA signatures are randomised: a few signings give one with full-length halves (a short
  // half comes once in about 128).
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Signs with issuerKey, or with the certificate's own key when it is self-signed; each retry
    // signs again and replaces the previous signature.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return nullptr;
    if (FullLengthSignature(cert.get())) break;
  }
  // If all eight signings give a short half, the last signature stays; it is still a valid
  // signature.
  return cert;
}

// X509_check_private_key compares the certificate's public key with the key pair.
bool KeyMatches(X509* cert, EVP_PKEY* key) { return X509_check_private_key(cert, key) == 1; }

// X509_get0_pubkey only borrows the key, so nothing is freed here.
bool SignedBy(X509* cert, X509* issuer) {
  EVP_PKEY* issuerKey = X509_get0_pubkey(issuer);
  return issuerKey && X509_verify(cert, issuerKey) == 1;
}

}  // namespace

// Builds the four paths only; nothing is read or created.
AuthorityFiles AuthorityFilesIn(const std::string& dir) {
  const fs::path d(dir);
  return AuthorityFiles{(d / kCaCertFile).string(), (d / kCaKeyFile).string(),
                        (d / kServerCertFile).string(), (d / kServerKeyFile).string()};
}

// The CA is settled before the server pair, which is then checked against whichever CA is now in
// place, so a regenerated CA also makes the old server certificate fail SignedBy and be replaced.
bool EnsureTestAuthority(const std::string& dir, AuthorityFiles* files, std::string* error) {
  std::error_code ec;
  // create_directories reports no error when the folder already exists.
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  *files = AuthorityFilesIn(dir);

  Key caKey = ReadKey(files->caKey);
  Cert caCert = ReadCert(files->caCert);
  // The CA is reused only when both files read and belong together; otherwise a new key and
  // certificate overwrite both files.
  if (!caKey || !caCert || !KeyMatches(caCert.get(), caKey.get())) {
    caKey.reset(EVP_EC_gen("P-256"));
    if (!caKey) {
      *error = "cannot generate the CA key";
      return false;
    }
    caCert = MakeCert(caKey.get(), kCaName, kCaDays, true, nullptr, nullptr);
    if (!caCert || !WriteKey(files->caKey, caKey.get()) || !WriteCert(files->caCert, caCert.get())) {
      *error = "cannot create the CA in " + dir;
      return false;
    }
  }

  Key serverKey = ReadKey(files->serverKey);
  Cert serverCert = ReadCert(files->serverCert);
  // The server pair is reused only when key and certificate belong together and the certificate
  // verifies against the current CA.
  if (serverKey && serverCert && KeyMatches(serverCert.get(), serverKey.get()) &&
      SignedBy(serverCert.get(), caCert.get())) {
    return true;
  }
  serverKey.reset(EVP_EC_gen("P-256"));
  if (!serverKey) {
    *error = "cannot generate the server key";
    return false;
  }
  // Signed with the CA key and named after the CA certificate as issuer.
  serverCert = MakeCert(serverKey.get(), kServerName, kServerDays, false, caCert.get(), caKey.get());
  if (!serverCert || !WriteKey(files->serverKey, serverKey.get()) ||
      !WriteCert(files->serverCert, serverCert.get())) {
    *error = "cannot create the server certificate in " + dir;
    return false;
  }
  return true;
}

}  // namespace zt::sim::gateway
