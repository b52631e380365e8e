/*
 * Zeroes memory with explicit_bzero, skipping null pointers and zero sizes.
 */
#include "crypto/secure_buffer.h"

#include <string.h>

void SecureWipe(void* data, size_t size) {
  if (data && size) explicit_bzero(data, size);
}
