// Compound-file images laid out by hand, in layouts no writer at hand produces.
#ifndef DVSECDOC_TESTS_PLATFORM_CFB_HANDMADE_IMAGES_H_
#define DVSECDOC_TESTS_PLATFORM_CFB_HANDMADE_IMAGES_H_

#include <string>

namespace dvtest {

// A version 4 file (4,096-byte sectors). Sectors: 0 FAT, 1 directory, 2-3 "big"
// (`big`, up to 8,192 bytes), 4 mini FAT, 5 mini stream holding "small" (`small`, up to
// 128 bytes). Directory: root, "big" (black), "small" (red, right of "big").
std::string Version4Image(const std::string& big, const std::string& small);

// A version 3 file whose FAT is spread over 110 sectors (far more than its 122 sectors
// need), so it needs one DIFAT sector. Sectors: 0-109 FAT, 110 DIFAT, 111 directory,
// 112-121 the stream "big" (`big`, up to 5,120 bytes).
std::string SmallDifatImage(const std::string& big);

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_PLATFORM_CFB_HANDMADE_IMAGES_H_
