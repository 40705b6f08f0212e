/*
 * Generates, at run time, a P-256 key for a self-signed CA and another for a server, builds an
 * X.509 v3 certificate for each with OpenSSL, and returns the two certificates and the server key
 * as PEM text. make_test_pki drives the flow: make_key, then make_cert for subject, issuer, serial
 * and validity, then add_ext once per extension, then X509_sign, then to_pem. Extensions must be
 * added before signing, because the signature covers them. Any failing step returns an empty
 * TestPki. The unique_ptr aliases free every OpenSSL object on each return path, including the CA
 * key, which is discarded once the server certificate is signed.
 */
#include "pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace fake::detail {
namespace {

// Wraps an OpenSSL free function as a stateless unique_ptr deleter, so each alias below frees its
// object with the matching call.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// EVP_EC_gen returns null on failure, which leaves the KeyPtr empty; make_test_pki checks for that
// before any certificate is built.
KeyPtr make_key() { return KeyPtr(EVP_EC_gen("P-256")); }

// Parses a config-style value such as "critical,CA:TRUE" into an extension. The context names both
// issuer and subject so that "hash" and "keyid:always" compute their identifiers from the right
// certificate.
bool add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // No config database, so values cannot refer to named config sections.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  // X509_add_ext stores its own copy, so the parsed extension is freed whether or not the add
  // succeeded.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Fills in everything but extensions and the signature; with a null issuer the certificate names
// itself as issuer.
CertPtr make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // Version numbers are zero-based, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from 3600 s ago until 2 * 24 * 3600 = 172800 s (two days) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fake Marketplace Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // The subject name has to be complete before this point, because for a self-issued certificate
  // it is used as the issuer name here.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// BIO_get_mem_data points into the BIO's own buffer, so the std::string copy is taken before bio
// frees that buffer at scope end.
std::string to_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

std::string to_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Null cipher and passphrase arguments write the key unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

TestPki make_test_pki(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses) {
  KeyPtr ca_key = make_key();
  KeyPtr server_key = make_key();
  if (!ca_key || !server_key) return {};

  CertPtr ca = make_cert(ca_key.get(), "Fake Marketplace Test CA", 1, nullptr);
  // CA:TRUE and keyCertSign let this certificate sign the server's; its subject key identifier
  // gives the key id that the server's authority key identifier refers to.
  if (!ca || !add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), ca_key.get(), EVP_sha256()) == 0)
    return {};

  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  const char* cn = dns_names.empty() ? "127.0.0.1" : dns_names.front().c_str();
  CertPtr server = make_cert(server_key.get(), cn, 2, ca.get());
  // The extension context names the CA as issuer, and the server certificate is signed with the CA
  // key rather than its own. A subjectAltName is added only when at least one name was given.
  if (!server || !add_ext(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_ext(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !add_ext(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !add_ext(server.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      !add_ext(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      (!san.empty() && !add_ext(server.get(), ca.get(), NID_subject_alt_name, san)) ||
      X509_sign(server.get(), ca_key.get(), EVP_sha256()) == 0)
    return {};

  // Fields in declaration order: ca_cert_pem, server_cert_pem, server_key_pem.
  return {to_pem(ca.get()), to_pem(server.get()), to_pem(server_key.get())};
}

}  // namespace fake::detail
