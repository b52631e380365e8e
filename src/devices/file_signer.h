// The signer of a vendor file: a detached CMS signature beside the file, verified against
// the deployment's trust bundle. Holds no state; safe to call from any thread.
#ifndef DVSECDOC_DEVICES_FILE_SIGNER_H_
#define DVSECDOC_DEVICES_FILE_SIGNER_H_

#include <string>

// True when `path` has a detached CMS signature "<path>.p7s" over its bytes that verifies against
// the deployment's "vendor_trust_bundle"; `*name` is then the signing certificate's subject common
// name (empty when it has none). False for a missing, malformed or failing signature or trust
// bundle.
//
// The signature file is DER or PEM. "vendor_trust_bundle" names a PEM file of trusted
// certificates; a relative name is taken from the library's own folder, an empty one trusts
// nothing. A signing certificate that lists extended key usages must list code signing.
// `*name` is written only on success; `name` may be null. Throws nothing.
bool GetFileSignerName(const std::u16string& path, std::u16string* name);

// As GetFileSignerName, with the signature "<path>.p7s" checked against the bytes of the open
// file `fd` (read from its start; the descriptor's offset moves) rather than whatever `path`
// names by then, so a caller that goes on to use `fd` uses the bytes that were checked. `fd`
// stays open. False also for a negative `fd`.
bool GetDescriptorSignerName(int fd, const std::u16string& path, std::u16string* name);

#endif  // DVSECDOC_DEVICES_FILE_SIGNER_H_
