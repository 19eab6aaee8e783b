/*
 * Builds a self-signed P-256 root and signs server certificates with it through OpenSSL. The root
 * is kept only as PEM text, which each issue call parses again, so no OpenSSL object outlives a
 * call. Both kinds of certificate start in ca_new_cert, then get an issuer, extensions and, last,
 * the signature. Failures that go through ca_check surface as std::runtime_error.
 */
#include "support/net/test_ca.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ql::test {

namespace {

// These deleters let the smart pointers release OpenSSL objects when ca_check throws midway.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

void ca_check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

PkeyPtr ca_new_key() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  ca_check(key != nullptr, "cannot make a key");
  return key;
}

std::string ca_bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data pointer refers to the BIO's own memory, so the text is copied before the caller frees
  // the BIO.
  return std::string(data, static_cast<std::size_t>(n));
}

std::string ca_cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  ca_check(PEM_write_bio_X509(bio.get(), cert) == 1, "cannot write a certificate");
  return ca_bio_text(bio.get());
}

std::string ca_key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // The null cipher and passphrase arguments write the key unencrypted.
  ca_check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "cannot write a key");
  return ca_bio_text(bio.get());
}

// The context gives OpenSSL both certificates, since some values are computed from them: "hash"
// uses the subject's public key, and "keyid" the issuer's key identifier. The subject's key must
// therefore be set before this is called.
void ca_add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  ca_check(ext != nullptr, "cannot make an extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer; the caller must supply both.
X509Ptr ca_new_cert(EVP_PKEY* key, const std::string& common_name) {
  X509Ptr cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within 16 bytes when encoded as a positive integer: a
  // first byte of 0xF3 becomes 0x73, and no leading zero byte is needed.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Both offsets count from now, so the whole validity period spans 25 hours.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  return cert;
}

PkeyPtr ca_read_key(const std::string& pem) {
  // The BIO reads straight from pem without copying it, so pem must outlive the BIO.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ca_check(key != nullptr, "cannot read the CA key");
  return key;
}

X509Ptr ca_read_cert(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ca_check(cert != nullptr, "cannot read the CA certificate");
  return cert;
}

}  // namespace

TestCa::TestCa() {
  auto key = ca_new_key();
  auto cert = ca_new_cert(key.get(), "Quillory Test CA");
  // Issuer equal to subject is what makes this a root.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  ca_add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  ca_add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Leaves point back to this identifier; without it, "keyid:always" in issue would fail.
  ca_add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, hence the test for more than 0. It covers everything
  // set above, so later changes would invalidate it.
  ca_check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "cannot sign the CA");
  cert_pem_ = ca_cert_pem(cert.get());
  key_pem_ = ca_key_pem(key.get());
}

TlsIdentity TestCa::issue(const std::vector<std::string>& dns_names) const {
  auto ca_key = ca_read_key(key_pem_);
  auto ca_cert = ca_read_cert(cert_pem_);
  auto key = ca_new_key();
  auto cert = ca_new_cert(key.get(), dns_names.empty() ? "localhost" : dns_names.front());
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  std::string san;
  for (const auto& n : dns_names) san += "DNS:" + n + ",";
  san += "IP:127.0.0.1";
  ca_add_ext(cert.get(), ca_cert.get(), NID_subject_alt_name, san);
  ca_add_ext(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  ca_add_ext(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature");
  ca_add_ext(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  ca_add_ext(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  // Signed with the CA's key, while the certificate carries the new key made above.
  ca_check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "cannot sign a leaf");
  // The leaf must come first, as TLS servers send their own certificate ahead of its issuer.
  return TlsIdentity{ca_cert_pem(cert.get()) + cert_pem_, ca_key_pem(key.get())};
}

}  // namespace ql::test
