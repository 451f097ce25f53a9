// A throwaway TLS identity for loopback test servers: a fresh P-256 key and
// a self-signed certificate for 127.0.0.1 and localhost, valid for a day.
// Clients under test trust it by being given `certificate_pem()` as their
// only certificate authority; nothing is written to disk.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace vyk::fake {

class TlsIdentity {
 public:
  // Throws std::runtime_error when OpenSSL cannot make the key or certificate.
  TlsIdentity() : TlsIdentity("127.0.0.1", "IP:127.0.0.1,DNS:localhost") {}
  // A certificate for other names (its subject's common name and its
  // alternative names in OpenSSL's form, "DNS:host.example"), for tests of
  // the host check.
  TlsIdentity(const char* common_name, const char* alternative_names);

  X509* certificate() const { return certificate_.get(); }
  EVP_PKEY* key() const { return key_.get(); }
  const std::string& certificate_pem() const { return certificate_pem_; }

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
  std::unique_ptr<X509, CertificateFree> certificate_;
  std::string certificate_pem_;
};

}  // namespace vyk::fake
