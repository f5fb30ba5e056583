// Release signatures: minisign key and signature files made here with a
// fresh key, and every way a package or its signature can be wrong.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "minisign_signer.hpp"
#include "shell/services/updater/minisign.hpp"

namespace {

using testing_support::base64;
using testing_support::bytes_of;
using testing_support::sign_file;
using testing_support::TestKey;

// Reinterprets the string's bytes as the span the verifier takes and passes both Base64 texts
// through unchanged.
shell::Result<void> verify(const std::string& data, const std::string& signature_base64,
                           const std::string& public_key_base64) {
  return shell::verify_update_signature(
      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), signature_base64,
      public_key_base64);
}

// The literal is split so the hex escape ends after the single byte 0x7F. Written as one literal,
// the escape would go on to consume the "E" as another hex digit.
const std::string kPackage =
    "\x7F"
    "ELF the new program";

// Covers the two signature forms, plus an empty package, whose 64-byte BLAKE2b hash still gives
// the prehashed path something to sign.
TEST(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheKey) {
  const TestKey key;
  EXPECT_TRUE(verify(kPackage, base64(sign_file(key, kPackage).text()), key.public_file()));
  EXPECT_TRUE(verify(kPackage, base64(sign_file(key, kPackage, false).text()), key.public_file()));
  EXPECT_TRUE(verify("", base64(sign_file(key, "").text()), key.public_file()));
}

TEST(MinisignTest, RefusesWhatTheKeyDidNotSign) {
  const TestKey key, other;
  // Each case builds its signature lazily inside the loop. It names the start of the refusal
  // expected for a package that differs from the one signed, or for a signature the key did not
  // make.
  struct Case {
    const char* what;
    std::function<std::string()> signature;
    std::string package;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tampered package", [&] { return base64(sign_file(key, kPackage).text()); }, kPackage + "!",
       "signature verification failed"},
      {"truncated package", [&] { return base64(sign_file(key, kPackage).text()); },
       kPackage.substr(0, 4), "signature verification failed"},
      {"legacy, tampered package", [&] { return base64(sign_file(key, kPackage, false).text()); },
       "x" + kPackage, "signature verification failed"},
      {"algorithm switched",
       [&] {
         // A legacy signature relabelled as prehashed. The verifier then checks it against the
         // package's hash, which the key never signed.
         auto file = sign_file(key, kPackage, false);
         file.algorithm = "ED";
         return base64(file.text());
       },
       kPackage, "signature verification failed"},
      {"tampered trusted comment",
       [&] {
         // Only the trusted comment changes. The package signature still verifies, so the refusal
         // comes from the global signature and carries its own message.
         auto file = sign_file(key, kPackage);
         file.trusted_comment += " (approved)";
         return base64(file.text());
       },
       kPackage, "comment signature verification failed"},
      {"another key", [&] { return base64(sign_file(other, kPackage).text()); }, kPackage,
       "the signature was made with key ID "},
      {"another key under this key's id",
       [&] {
         // The id now matches the public key, so the id comparison passes and the refusal has to
         // come from the Ed25519 check itself.
         auto file = sign_file(other, kPackage);
         file.key_id = bytes_of(key.id.data(), 8);
         return base64(file.text());
       },
       kPackage, "signature verification failed"},
  };
  for (const auto& c : cases) {
    // Every case is checked against the first key's public file.
    auto verified = verify(c.package, c.signature(), key.public_file());
    ASSERT_FALSE(verified) << c.what;
    // Uses starts_with because the key-id refusal goes on to print both ids.
    EXPECT_TRUE(verified.error().message.starts_with(c.error))
        << c.what << ": " << verified.error().message;
  }
}

TEST(MinisignTest, RefusesFilesThatDoNotDecode) {
  const TestKey key;
  const auto good = sign_file(key, kPackage);
  // A copy of the good file, given an algorithm tag the verifier does not recognise.
  auto unknown_algorithm = good;
  unknown_algorithm.algorithm = "Ex";
  const std::string key_file = key.public_file();
  // Each pair is a signature argument and the start of its refusal. The cases cover a bad symbol,
  // a trailing newline after valid Base64, a length that is not a multiple of four, decoded bytes
  // that are not UTF-8, the raw file passed where its Base64 belongs, a file with only one line,
  // an unknown algorithm, and a signature line too short for Ed25519.
  const std::vector<std::pair<std::string, std::string>> signature_cases = {
      {"RW!Q", "failed to decode base64 signature: invalid Base64 symbol at offset 2"},
      {base64(good.text()) + "\n",
       "failed to decode base64 signature: invalid Base64 symbol at offset "},
      {"RWQ", "failed to decode base64 signature: invalid Base64 length or padding"},
      {base64("\xFF\xFE signature"),
       "failed to decode signature: the decoded text is not UTF-8; the signature must be the "
       "contents of the signature file as a string"},
      // The signature file itself where its Base64 belongs.
      {good.text(), "failed to decode base64 signature: invalid Base64 symbol at offset 9"},
      {base64("untrusted comment: x\n"), "invalid signature: expected an untrusted comment line"},
      {base64(unknown_algorithm.text()), "invalid signature: unsupported signature algorithm"},
      {base64("untrusted comment: x\nRWQ=\ntrusted comment: t\nRWQ=\n"),
       "invalid signature: the signature line is not the Base64 of an Ed25519 signature"},
  };
  for (const auto& [signature, error] : signature_cases) {
    auto verified = verify(kPackage, signature, key_file);
    ASSERT_FALSE(verified) << signature;
    EXPECT_TRUE(verified.error().message.starts_with(error)) << verified.error().message;
  }
  // Replaces the 18 characters of "\ntrusted comment: " with "\ncomment: ", so the third line
  // loses its required prefix.
  auto missing_trusted = good.text();
  missing_trusted.replace(missing_trusted.find("\ntrusted comment: "), 18, "\ncomment: ");
  EXPECT_EQ(verify(kPackage, base64(missing_trusted), key_file).error().message,
            "invalid signature: the third line must begin with \"trusted comment: \"");

  const std::string signature = base64(good.text());
  // '@' is outside the Base64 alphabet, so decoding the key fails at offset 0.
  EXPECT_EQ(verify(kPackage, signature, "@@@@").error().message,
            "failed to decode base64 public key: invalid Base64 symbol at offset 0");
  // The key file decodes and has the right lines, but its key line is far too short to hold an id
  // and a 32-byte key.
  EXPECT_EQ(verify(kPackage, signature, base64("untrusted comment: k\nRWQ=\n")).error().message,
            "invalid public key: the key line is not the Base64 of an Ed25519 key");
}

// The key id as the key file's own comment writes it, from the shipped key.
TEST(MinisignTest, KeyIdsReadAsMinisignPrintsThem) {
  // A fixed public-key file whose id is printed in the message as uppercase hex. Only its id
  // matters here, because no signature made in the test can match it.
  const std::string shipped =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkNFQkJCODIyOUQ3RDU1NApSV1JVMWRjcGdy"
      "dnJMT05OUHk5a2lYeVIyMXZwbEduN2toYWlUNGhzRlMwcDJFQzczcUdIQVJtbAo=";
  const TestKey other;
  auto verified = verify(kPackage, base64(sign_file(other, kPackage).text()), shipped);
  ASSERT_FALSE(verified);
  // Uses ends_with because the first id in the message is the random one of the signing key.
  EXPECT_TRUE(verified.error().message.ends_with("but the public key has key ID 2CEBBB8229D7D554"))
      << verified.error().message;
}

}  // namespace
