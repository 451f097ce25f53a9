/*
 * Generates a fresh key, then fills in an X.509 v3 certificate that names itself as its issuer and
 * signs it with that key, then PEM-encodes it into a string kept beside the key and certificate.
 * Each OpenSSL step is checked through require, which throws, so a constructor that returns has
 * every step done.
 */
#include "fake_service/tls_identity.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace vyk::fake {
namespace {

// Turns an OpenSSL failure into std::runtime_error naming the step, so a test's failure message
// says which step failed.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test TLS identity: ") + what);
}

void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The subject and the issuer are both this certificate, because it signs itself; no request or
  // revocation list is involved.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores its own copy, so the local extension is freed whether or not adding
  // worked, before the check can throw.
  X509_EXTENSION_free(extension);
  require(added, "adding an extension");
}

}  // namespace

TlsIdentity::TlsIdentity(const char* common_name, const char* alternative_names)
    : key_(EVP_EC_gen("P-256")), certificate_(X509_new()) {
  require(key_ && certificate_, "key or certificate allocation");
  X509* certificate = certificate_.get();
  // The value 2 selects X.509 version 3, which extensions require.
  require(X509_set_version(certificate, 2) == 1, "version");
  require(ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1, "serial number");
  // Validity starts a minute in the past, so a client whose clock runs slightly behind still
  // accepts it, and ends 86400 s (a day) from now.
  require(X509_gmtime_adj(X509_getm_notBefore(certificate), -60) != nullptr, "start of validity");
  require(X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 60 * 60) != nullptr, "end of validity");
  require(X509_set_pubkey(certificate, key_.get()) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(certificate);
  require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                     -1, 0) == 1,
          "subject");
  require(X509_set_issuer_name(certificate, name) == 1, "issuer");
  // CA:TRUE together with keyCertSign lets clients load this self-signed certificate as their
  // certificate authority.
  add_extension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(certificate, NID_subject_alt_name, alternative_names);
  require(X509_sign(certificate, key_.get(), EVP_sha256()) > 0, "signature");

  std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
  require(pem && PEM_write_bio_X509(pem.get(), certificate) == 1, "PEM encoding");
  char* data = nullptr;
  const long size = BIO_get_mem_data(pem.get(), &data);
  // The memory buffer is not NUL-terminated, so the returned byte count sets the length; the BIO
  // still owns data until it is freed.
  certificate_pem_.assign(data, static_cast<std::size_t>(size));
}

}  // namespace vyk::fake
