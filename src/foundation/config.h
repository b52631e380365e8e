// The process-wide configuration record.
#ifndef DVSECDOC_FOUNDATION_CONFIG_H_
#define DVSECDOC_FOUNDATION_CONFIG_H_

#include <cstdint>
#include <string>

class DVWindowsOnlineServerConnect;

// Every setting of the library. One record per process, given its defaults at load and
// never reset; DVSetConfig changes only the keys it carries. Unguarded: the host must not
// change it while another thread runs an export.
struct SDKConfig {
  int32_t asymmetric_encryption_type = 0;  // 0 RSA, 1 SM9
  int32_t crypt_type_of_outward = 0;
  int32_t crypt_type = 0;
  int32_t crypt_mode = 0;         // crypt type 5: 0 ECB, 1 CBC, 2 CTR, 3 CFB128, 4 OFB
  std::string crypt_session_id;   // UTF-8; default from the deployment settings
  std::string pin;                // UTF-8
  int32_t crypt_block_size = 16 * 1024 * 1024;
  int32_t logger_level = 0;       // LogLevel bits; 0 writes nothing
  std::string logger_file;        // UTF-8; empty means standard output
  bool support_multi_server = false;
  std::string server_id;          // UTF-8
  DVWindowsOnlineServerConnect* current_connect = nullptr;  // not owned
  bool unit_test_flag = false;
};

// Returns the process's one record. The default crypt_session_id is read from the
// deployment settings when the record is first reached.
SDKConfig& GetSDKConfig();

#endif  // DVSECDOC_FOUNDATION_CONFIG_H_
