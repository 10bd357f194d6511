/*
 * Gives the same four primitives on two platforms, with CNG in the first half and libcrypto in the
 * second, so callers need no platform checks. Each function that can fail reduces its library's
 * own success code to a bool, and the output buffer counts only after true. The caller owns all
 * buffers and passes their sizes.
 */
#include "core/program/admin_crypto.h"

#ifdef _WIN32
#include <windows.h>
// bcrypt.h needs the types windows.h declares.
#include <bcrypt.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif
#ifdef __linux__
#include <sys/random.h>

#include <cerrno>
#endif

namespace vantrel::admin_crypto {

#ifdef _WIN32

bool pbkdf2_sha256(const std::string& secret, const unsigned char* salt, std::size_t salt_size,
                   int iterations, unsigned char* out, std::size_t out_size) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  // PBKDF2 runs on a keyed hash, so the provider must be opened with the HMAC flag.
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return false;
  NTSTATUS status = BCryptDeriveKeyPBKDF2(
      alg, reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data())),
      static_cast<ULONG>(secret.size()), const_cast<PUCHAR>(salt), static_cast<ULONG>(salt_size),
      static_cast<ULONGLONG>(iterations), out, static_cast<ULONG>(out_size), 0);
  // Closed before the status is judged, so the handle is released on failure too.
  BCryptCloseAlgorithmProvider(alg, 0);
  return BCRYPT_SUCCESS(status);
}

bool random_bytes(unsigned char* out, std::size_t size) {
  // The null algorithm handle is allowed only together with this flag.
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool equal(const unsigned char* a, const unsigned char* b, std::size_t size) {
  unsigned char diff = 0;
  // Differences are collected over the whole length without an early exit, so the time taken does
  // not tell where the first one lies.
  for (std::size_t i = 0; i < size; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

void cleanse(unsigned char* data, std::size_t size) {
  // A plain memset on a buffer that is not read again could be optimised away.
  SecureZeroMemory(data, size);
}

#else

bool pbkdf2_sha256(const std::string& secret, const unsigned char* salt, std::size_t salt_size,
                   int iterations, unsigned char* out, std::size_t out_size) {
  return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt,
                           static_cast<int>(salt_size), iterations, EVP_sha256(),
                           static_cast<int>(out_size), out) == 1;
}

bool random_bytes(unsigned char* out, std::size_t size) {
#ifdef __linux__
  // The kernel's generator, which OpenSSL's own is seeded from: setting up
  // OpenSSL's takes a millisecond or two of processor time in every process
  // that asks once, as each vantrelctl does for its record row.
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    // A signal interrupted the call before any bytes came, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    // OpenSSL fills just the part still open, because out and size have moved past what the kernel
    // gave.
    if (got <= 0) return RAND_bytes(out, static_cast<int>(size)) == 1;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
#else
  return RAND_bytes(out, static_cast<int>(size)) == 1;
#endif
}

bool equal(const unsigned char* a, const unsigned char* b, std::size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

void cleanse(unsigned char* data, std::size_t size) {
  OPENSSL_cleanse(data, size);
}

#endif

}  // namespace vantrel::admin_crypto
