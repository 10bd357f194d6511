// SHA-256 from the platform's cryptography, as the administrator code uses it.

#include "core/record/service_record.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
// bcrypt.h needs the types windows.h declares.
#include <bcrypt.h>
#else
// OpenSSL's own SHA-256 functions, which its 3.0 marks as deprecated in
// favour of the EVP interface; see sha256() for why.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#endif

namespace vantrel {
namespace {

bool sha256(std::string_view bytes, unsigned char (&digest)[32]) {
#ifdef _WIN32
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
            BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  // BCryptHashData takes at most 4 GiB at a time.
  while (ok && !bytes.empty()) {
    const auto part = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), part, 0) >=
         0;
    bytes.remove_prefix(part);
  }
  ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
#else
  // Through the EVP interface the first digest of a process first sets up
  // OpenSSL's providers and reads its configuration: 2-3 ms of processor time
  // in every vantrelctl that hashes a file for its record row, against about
  // 0.1 ms for the hash itself.
  SHA256_CTX context;
  return SHA256_Init(&context) == 1 && SHA256_Update(&context, bytes.data(), bytes.size()) == 1 &&
         SHA256_Final(digest, &context) == 1;
#endif
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[32];
  if (!sha256(bytes, digest)) return {};
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace vantrel
