#pragma once

#include <cstddef>
#include <string>

namespace vantrel::admin_crypto {

// The few primitives the administrator code needs, from the platform's
// cryptography: OpenSSL's libcrypto, or CNG (bcrypt) on Windows.
bool pbkdf2_sha256(const std::string& secret, const unsigned char* salt, std::size_t salt_size,
                   int iterations, unsigned char* out, std::size_t out_size);
bool random_bytes(unsigned char* out, std::size_t size);
bool equal(const unsigned char* a, const unsigned char* b, std::size_t size);  // constant time
void cleanse(unsigned char* data, std::size_t size);

}  // namespace vantrel::admin_crypto
