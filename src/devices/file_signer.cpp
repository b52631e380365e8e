#include "devices/file_signer.h"

// pem.h first: cms.h declares its PEM readers only after it.
#include <openssl/pem.h>
// clang-format off
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
// clang-format on
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <memory>

#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/dyn_library.h"
#include "foundation/system_info.h"

namespace {

// A detached signature holds a few certificates and one signer; anything far larger is not
// a signature file.
constexpr size_t kMaxSignatureBytes = 1 << 20;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CmsFree {
  void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct CertStackFree {
  void operator()(STACK_OF(X509) * certs) const { sk_X509_free(certs); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using SignerList = std::unique_ptr<STACK_OF(X509), CertStackFree>;

// Leaves the thread's OpenSSL error queue as it found it, whatever path the check takes.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

bool ReadSmallFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->resize(kMaxSignatureBytes + 1);
  in.read(&(*bytes)[0], static_cast<std::streamsize>(bytes->size()));
  const size_t got = static_cast<size_t>(in.gcount());
  if (got == 0 || got > kMaxSignatureBytes) return false;
  bytes->resize(got);
  return true;
}

CmsPtr ParseSignature(const std::string& bytes) {
  BioPtr der(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!der) return nullptr;
  CmsPtr cms(d2i_CMS_bio(der.get(), nullptr));
  if (cms) return cms;
  BioPtr pem(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!pem) return nullptr;
  return CmsPtr(PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr));
}

// The trust store of "vendor_trust_bundle"; null when the setting is missing or empty or the
// file holds no certificate.
StorePtr LoadTrustBundle() {
  std::string bundle;
  if (!GetDeploymentString("vendor_trust_bundle", &bundle) || bundle.empty()) return nullptr;
  if (bundle.find('\0') != std::string::npos) return nullptr;
  if (bundle[0] != '/') bundle = GetCurrentModuleDirUtf8() + bundle;
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), bundle.c_str()) != 1) return nullptr;
  // Vendor certificates are code-signing certificates, which OpenSSL's S/MIME default purpose
  // refuses; the key usage is checked on the signer below instead.
  if (X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1) return nullptr;
  return store;
}

bool FitForCodeSigning(X509* cert) {
  if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) == 0) return true;
  return (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) != 0;
}

bool SubjectCommonName(X509* cert, std::u16string* name) {
  X509_NAME* subject = X509_get_subject_name(cert);
  const int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (index < 0) {
    name->clear();
    return true;
  }
  unsigned char* utf8 = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return false;
  std::unique_ptr<unsigned char, void (*)(void*)> owned(utf8, [](void* p) { OPENSSL_free(p); });
  const std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  *name = Utf8ToWide(text);
  return !text.empty() ? !name->empty() : true;
}

// Verifies "<path>.p7s" against the bytes of the open file `fd`, read from its start.
bool VerifiedSignerName(int fd, const std::string& path, std::u16string* name) {
  std::string signature;
  if (!ReadSmallFile(path + ".p7s", &signature)) return false;
  CmsPtr cms = ParseSignature(signature);
  // A signature that carries its own content must not vouch for the file beside it.
  if (!cms || CMS_is_detached(cms.get()) != 1) return false;
  StorePtr store = LoadTrustBundle();
  if (!store) return false;
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  BioPtr content(BIO_new_fd(fd, BIO_NOCLOSE));
  if (!content) return false;
  if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
    return false;
  }
  SignerList signers(CMS_get0_signers(cms.get()));
  if (!signers || sk_X509_num(signers.get()) < 1) return false;
  X509* signer = sk_X509_value(signers.get(), 0);
  return FitForCodeSigning(signer) && SubjectCommonName(signer, name);
}

// The UTF-8 form of a path that can name a file.
bool NarrowPath(const std::u16string& path, std::string* narrow) {
  *narrow = WideToUtf8(path);
  return !narrow->empty() && narrow->find('\0') == std::string::npos;
}

}  // namespace

bool GetDescriptorSignerName(int fd, const std::u16string& path, std::u16string* name) {
  try {
    std::string narrow;
    if (fd < 0 || !NarrowPath(path, &narrow)) return false;
    ErrorQueueMark mark;
    std::u16string found;
    if (!VerifiedSignerName(fd, narrow, &found)) return false;
    if (name) *name = std::move(found);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool GetFileSignerName(const std::u16string& path, std::u16string* name) {
  try {
    std::string narrow;
    if (!NarrowPath(path, &narrow)) return false;
    const int fd = OpenRegularFileForReading(narrow);
    if (fd < 0) return false;
    const bool ok = GetDescriptorSignerName(fd, path, name);
    close(fd);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}
