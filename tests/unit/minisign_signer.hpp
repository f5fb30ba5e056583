// Signs data the way minisign does, with a key made for the test: the
// public-key file and signature files as the configuration and the manifest
// carry them (Base64 of the whole file).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>

namespace testing_support {

// Uses libsodium's original Base64, with the standard alphabet and padding. The ENCODED_LEN size
// counts a terminating NUL, so the last character is dropped after encoding. For example, 3 bytes
// get a 5-character buffer and keep 4 characters, and an empty input leaves an empty string.
inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

inline std::string bytes_of(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Each instance is a fresh Ed25519 key pair with a random 8-byte id, so tests can build a second
// instance to act as a different key.
struct TestKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  TestKey() {
    // libsodium must be initialised before any key or random bytes are made, and a failed init
    // aborts the test binary.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(id.data(), id.size());
  }

  // Base64 of the public-key file, as the configuration holds it.
  std::string public_file() const {
    // The Base64 is two layers deep. The key line is Base64 of "Ed", the 8-byte id and the 32-byte
    // public key, and then the whole two-line file is encoded again.
    return base64("untrusted comment: minisign public key\n" +
                  base64("Ed" + bytes_of(id.data(), 8) + bytes_of(public_key.data(), 32)) + "\n");
  }

  // Returns the raw 64-byte detached Ed25519 signature of data, held as a byte string.
  std::string sign(const std::string& data) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key.data());
    return bytes_of(signature.data(), signature.size());
  }
};

// The fields are kept apart so a test can alter one before rendering. On the signature line,
// algorithm, key_id and signature are raw bytes joined and then Base64-encoded.
struct SignatureFile {
  std::string algorithm = "ED";
  std::string key_id;
  std::string signature;
  // The global signature covers this comment, so editing it after signing breaks only that second
  // signature.
  std::string trusted_comment = "timestamp:1700000000\tfile:package";
  std::string global_signature;

  std::string text() const {
    return "untrusted comment: signature from minisign secret key\n" +
           base64(algorithm + key_id + signature) + "\ntrusted comment: " + trusted_comment + "\n" +
           base64(global_signature) + "\n";
  }
};

// When prehashed, it signs the 64-byte BLAKE2b hash of data and tags it "ED". Otherwise it signs
// data itself and tags it "Ed".
inline SignatureFile sign_file(const TestKey& key, const std::string& data, bool prehashed = true) {
  SignatureFile file;
  file.algorithm = prehashed ? "ED" : "Ed";
  file.key_id = bytes_of(key.id.data(), 8);
  if (prehashed) {
    std::array<unsigned char, 64> hash{};
    crypto_generichash_blake2b(hash.data(), hash.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
    file.signature = key.sign(bytes_of(hash.data(), hash.size()));
  } else {
    file.signature = key.sign(data);
  }
  // The global signature always covers the raw signature bytes followed by the trusted comment,
  // never the package itself.
  file.global_signature = key.sign(file.signature + file.trusted_comment);
  return file;
}

}  // namespace testing_support
