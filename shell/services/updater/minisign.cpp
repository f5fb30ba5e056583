/*
 * Reads minisign public-key and signature files, each given as the Base64 of the whole file, and
 * checks a signature against data with libsodium. Each file is decoded to UTF-8 text and split
 * into lines. Its key or signature line is then decoded to a fixed byte count whose first two
 * bytes name the algorithm. verify_minisign requires matching key IDs, an Ed25519 signature over
 * the data or its BLAKE2b hash, and a global signature over that signature plus trusted_comment.
 * verify_update_signature runs these steps in order and stops at the first failure.
 */
#include "shell/services/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "shell/core/os/utf8.hpp"

namespace shell {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // sodium_init runs once, on the first call, through the static local; later calls reuse its
  // outcome, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict standard Base64 with padding; the offset of the first byte that is
// not part of it otherwise.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Room for size/4*3 bytes plus three more is enough for any decode; 8 characters give 9 bytes,
  // later cut to the decoded length.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  const int status = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(),
                                       nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  // A decode that stops early leaves end before the text's end; end at the end with a failing
  // status means bad length or padding, and a null end is reported as offset 0.
  if (status != 0 || end != text.data() + text.size()) {
    const std::size_t offset = end ? static_cast<std::size_t>(end - text.data()) : 0;
    if (offset >= text.size()) return fail("invalid Base64 length or padding");
    return fail("invalid Base64 symbol at offset " + std::to_string(offset));
  }
  bytes.resize(length);
  return bytes;
}

// The file's lines without line ends; blank lines at its end dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    auto line = text.substr(0, newline);
    // Dropping the carriage return makes CRLF files split like LF ones; "a\r\nb\n\n" gives "a" and
    // "b" once the trailing blank line is popped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The file itself, Base64-decoded from the setting or manifest text.
Result<std::string> file_text(std::string_view file_base64, const std::string& what,
                              const std::string& file_kind) {
  auto bytes = base64_decode(file_base64);
  if (!bytes) return fail("failed to decode base64 " + what + ": " + bytes.error().message);
  std::string text(bytes.value().begin(), bytes.value().end());
  // The message tells the user that the setting must hold the file's text, not arbitrary bytes.
  if (!is_valid_utf8(text)) {
    return fail("failed to decode " + what + ": the decoded text is not UTF-8; the " + what +
                " must be the contents of the " + file_kind + " file as a string");
  }
  return text;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_bytes(std::string_view line) {
  auto bytes = base64_decode(line);
  // A decode error or a wrong length both become nullopt, so callers report their own message
  // instead of a Base64 offset.
  if (!bytes || bytes.value().size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out;
  std::copy(bytes.value().begin(), bytes.value().end(), out.begin());
  return out;
}

// As minisign prints key ids: the 8 bytes as a little-endian number in hex.
std::string key_id_text(const MinisignKeyId& id) {
  std::string text;
  // Walks the bytes from last to first, so ID bytes 01 02 … 08 print as "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", *it);
    text += hex;
  }
  return text;
}

}  // namespace

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view file_base64) {
  auto text = file_text(file_base64, "public key", "public-key");
  if (!text) return text.error();
  const auto lines = lines_of(text.value());
  // Trailing blank lines were already dropped, so a final newline still leaves exactly two lines.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("invalid public key: expected an untrusted comment line and the key line");
  }
  // The 42 bytes are two algorithm bytes, an 8-byte key ID at offset 2 and a 32-byte Ed25519 key
  // at offset 10.
  const auto raw = fixed_bytes<42>(lines[1]);
  if (!raw) return fail("invalid public key: the key line is not the Base64 of an Ed25519 key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return fail("invalid public key: unsupported signature algorithm");
  }
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> decode_minisign_signature(std::string_view file_base64) {
  auto text = file_text(file_base64, "signature", "signature");
  if (!text) return text.error();
  const auto lines = lines_of(text.value());
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail(
        "invalid signature: expected an untrusted comment line, the signature line, a trusted "
        "comment line and the global signature line");
  }
  // The 74 bytes are two algorithm bytes, the 8-byte key ID at offset 2 and the 64-byte signature
  // at offset 10.
  const auto raw = fixed_bytes<74>(lines[1]);
  if (!raw) {
    return fail("invalid signature: the signature line is not the Base64 of an Ed25519 signature");
  }
  MinisignSignature signature;
  if ((*raw)[0] != 'E' || ((*raw)[1] != 'D' && (*raw)[1] != 'd')) {
    return fail("invalid signature: unsupported signature algorithm");
  }
  // Only "ED" leaves prehashed set; "Ed" clears the struct's default of true.
  signature.prehashed = (*raw)[1] == 'D';
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return fail("invalid signature: the third line must begin with \"trusted comment: \"");
  }
  // Only the text after the prefix is kept, and that text is what the global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = fixed_bytes<64>(lines[3]);
  if (!global) {
    return fail(
        "invalid signature: the global signature line is not the Base64 of an Ed25519 "
        "signature");
  }
  signature.global_signature = *global;
  return signature;
}

Result<void> verify_minisign(std::span<const std::uint8_t> data, const MinisignPublicKey& key,
                             const MinisignSignature& signature) {
  if (!sodium_ready()) return fail("the signature library cannot be initialised");
  // Compared before any cryptography so that a wrong key is reported with both IDs rather than as
  // a plain verification failure.
  if (signature.key_id != key.key_id) {
    return fail("the signature was made with key ID " + key_id_text(signature.key_id) +
                ", but the public key has key ID " + key_id_text(key.key_id));
  }
  int verified = -1;
  if (signature.prehashed) {
    // Prehashed signatures cover the unkeyed 64-byte BLAKE2b hash of the data, not the data
    // itself.
    std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> hash{};
    crypto_generichash_blake2b(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                           key.key.data());
  }
  if (verified != 0) return fail("signature verification failed");

  // The global signature covers the 64 signature bytes followed directly by the comment text, with
  // no prefix or separator.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("comment signature verification failed");
  }
  return {};
}

Result<void> verify_update_signature(std::span<const std::uint8_t> data,
                                     std::string_view signature_base64,
                                     std::string_view public_key_base64) {
  // The key is decoded first, so a bad key is reported even when the signature file is bad too.
  auto key = decode_minisign_public_key(public_key_base64);
  if (!key) return key.error();
  auto signature = decode_minisign_signature(signature_base64);
  if (!signature) return signature.error();
  return verify_minisign(data, key.value(), signature.value());
}

}  // namespace shell
