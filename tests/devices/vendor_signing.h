// Test certificates and detached CMS signatures made by the openssl command line, and the
// deployment settings that trust them.
#ifndef DVSECDOC_TESTS_DEVICES_VENDOR_SIGNING_H_
#define DVSECDOC_TESTS_DEVICES_VENDOR_SIGNING_H_

#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "support/test_support.h"

namespace dvtest {

// A certificate authority and the signers it issues, all in one temporary folder.
class VendorSigning {
 public:
  explicit VendorSigning(const std::string& ca_name = "Vendor Test CA") : ca_("ca") {
    Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", File(ca_ + ".key"), "-out", File(ca_ + ".pem"), "-days", "3650",
         "-subj", "/CN=" + ca_name});
  }

  const TempDir& dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // The CA certificate in PEM, for a trust bundle.
  std::string CaPem() const { return ReadFile(File(ca_ + ".pem")); }

  // Issues the certificate "<id>.pem" (key "<id>.key") for the subject, such as
  // "/O=Org/CN=Name"; `extensions` lines (such as "extendedKeyUsage=serverAuth") go into it.
  void Issue(const std::string& id, const std::string& subject,
             const std::string& extensions = std::string()) {
    Run({"openssl", "req", "-new", "-utf8", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", File(id + ".key"), "-out",
         File(id + ".csr"), "-subj", subject});
    std::vector<std::string> sign = {"openssl",
                                     "x509",
                                     "-req",
                                     "-in",
                                     File(id + ".csr"),
                                     "-CA",
                                     File(ca_ + ".pem"),
                                     "-CAkey",
                                     File(ca_ + ".key"),
                                     "-set_serial",
                                     std::to_string(++serial_),
                                     "-days",
                                     "365",
                                     "-out",
                                     File(id + ".pem")};
    if (!extensions.empty()) {
      WriteFile(File(id + ".ext"), extensions + "\n");
      sign.insert(sign.end(), {"-extfile", File(id + ".ext")});
    }
    Run(sign);
  }

  // Writes the detached signature "<path>.p7s" of the signer `id` over the file at `path`.
  void Sign(const std::string& id, const std::string& path, const std::string& form = "DER") {
    Run({"openssl", "cms", "-sign", "-binary", "-in", path, "-signer", File(id + ".pem"), "-inkey",
         File(id + ".key"), "-outform", form, "-out", path + ".p7s"});
  }

  // A settings file trusting `bundle` (a path) with the given signer name for "kdc", loaded
  // through ReloadDeploymentSettingsFrom by the caller.
  std::string WriteSettings(const std::string& bundle, const std::string& kdc_signer,
                            const std::string& kdc_library = std::string()) const {
    const std::string path = File("deployment.json");
    WriteFile(path, "{\"vendor_trust_bundle\": \"" + bundle +
                        "\", \"vendor_signer_names\": {\"kdc\": \"" + kdc_signer +
                        "\"}, \"vendor_library_paths\": {\"kdc\": \"" + kdc_library + "\"}}");
    return path;
  }

 private:
  void Run(const std::vector<std::string>& arguments) {
    int status = 0;
    RunCommand(arguments, &status);
    ASSERT_EQ(0, status) << arguments[1] << " " << arguments[2];
  }

  TempDir dir_;
  std::string ca_;
  int serial_ = 0;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_DEVICES_VENDOR_SIGNING_H_
