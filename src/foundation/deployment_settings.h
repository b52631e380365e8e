// The deployment settings: fixed values and settings that an installation shares, read
// from cfgs/deployment.json in the library's own folder on first use.
#ifndef DVSECDOC_FOUNDATION_DEPLOYMENT_SETTINGS_H_
#define DVSECDOC_FOUNDATION_DEPLOYMENT_SETTINGS_H_

#include <string>
#include <vector>

// Reads a text setting. Returns false (and logs one line naming the key, never its value)
// when the file is missing, does not parse, or lacks the key as a string.
bool GetDeploymentString(const char* key, std::string* value);
// As GetDeploymentString, without the log line: for the configuration defaults, which are
// made before the log can be reached.
bool PeekDeploymentString(const char* key, std::string* value);
// Reads a setting given as hexadecimal text and decodes it; false as above, and when the
// text is not hexadecimal or does not decode to `expected_size` bytes (0: any size).
bool GetDeploymentHexBytes(const char* key, size_t expected_size, std::string* bytes);
// Reads the text member `member` of the object setting `key` (such as the per-vendor
// "vendor_signer_names"); false, with one log line naming both, as GetDeploymentString.
bool GetDeploymentMemberString(const char* key, const char* member, std::string* value);
// Reads a list of texts; a missing key gives an empty list and true.
bool GetDeploymentStringList(const char* key, std::vector<std::string>* values);

// Path of the settings file: cfgs/deployment.json under the library's folder.
std::string DeploymentSettingsPath();
// Test hook: reads the settings from `path` instead from now on (empty: the default path),
// dropping what was read before.
void ReloadDeploymentSettingsFrom(const std::string& path);

#endif  // DVSECDOC_FOUNDATION_DEPLOYMENT_SETTINGS_H_
