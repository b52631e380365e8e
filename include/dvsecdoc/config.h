// Configuration of the library.
#ifndef DVSECDOC_CONFIG_H_
#define DVSECDOC_CONFIG_H_

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// Applies the keys of a JSON object (NUL-terminated UTF-16) over the process-wide
// configuration, in a fixed order; keys it does not carry keep their values, and a key of
// the wrong JSON type is ignored. 0 when every key was applied; otherwise the code of the
// first failing key, whose later keys are not read: 2 for a null text, a text that is not
// a JSON object, an "asymmetric_encryption_type" other than 0 or 1 or a negative
// "crypt_block_size"; 7 when a file of "private_keys" cannot be loaded; 9000 for a "pin"
// outside 6 to 16 bytes under crypt type 1 or 3. Safe to call from several threads, also
// while others run exports: calls are applied one at a time, and a running export sees
// each setting either before or after a call, never half replaced. The private-key lists
// are the exception: give "private_keys" only while no other export runs.
DV_API SDKErrorCode DVSetConfig(const char16_t* config);

#endif  // DVSECDOC_CONFIG_H_
