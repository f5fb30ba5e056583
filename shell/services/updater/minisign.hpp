#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/result.hpp"

namespace shell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 hash; "Ed": over the bytes
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The two decoders take the Base64 of the whole file, as the configuration
// and the manifest carry it.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view file_base64);
Result<MinisignSignature> decode_minisign_signature(std::string_view file_base64);

// Both signatures must hold: the one over the data, and the global one over
// that signature and the trusted comment, so that neither the data nor the
// comment can be swapped.
Result<void> verify_minisign(std::span<const std::uint8_t> data, const MinisignPublicKey& key,
                             const MinisignSignature& signature);

// Decodes both files and verifies.
Result<void> verify_update_signature(std::span<const std::uint8_t> data,
                                     std::string_view signature_base64,
                                     std::string_view public_key_base64);

}  // namespace shell
