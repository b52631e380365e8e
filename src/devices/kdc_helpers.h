// Small conversions of the key-distribution client.
#ifndef DVSECDOC_DEVICES_KDC_HELPERS_H_
#define DVSECDOC_DEVICES_KDC_HELPERS_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"

// The whole stream from offset 0: Stat gives the size, then the stream is rewound and read.
// Empty for a null stream, size 0, a failing Stat, Seek or Read, a stream that ends before
// its size, or a size the SDK cannot take (above INT_MAX). Leaves the stream at its end.
std::vector<uint8_t> ReadWholeStream(IStream* stream);
// The header length n of a service plaintext [u32 n, little-endian][n header bytes]
// [payload]: true when 0 < n <= total - 4 (so the payload may be empty).
bool SplitServicePlaintext(const uint8_t* data, size_t total, size_t* header_length);
// The value's text when it is a JSON string, else an empty text.
std::string JsonValueAsString(const Json::Value& value);
// The bytes as a narrow text (any bytes, NULs included); empty for null data.
std::string BytesToString(const uint8_t* data, size_t length);
// Decimal text, with a minus sign for negative values.
std::string Int64ToString(int64_t value);

#endif  // DVSECDOC_DEVICES_KDC_HELPERS_H_
