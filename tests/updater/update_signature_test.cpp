// The formats of signed updates: the publisher key, the DER signature, the manifest and its
// version, against keys and signatures the openssl command makes when the test runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sha256.h"
#include "support/temp_dir.h"
#include "updater/signed_update.h"
#include "updater/test_signing.h"
#include "updater/update_manifest.h"
#include "updater/update_signature.h"
#include "updater/update_verify.h"

namespace ixo {
namespace {

namespace fs = std::filesystem;

// Takes ints so that values above 0x7F need no cast at the call; each is cut to one char, so
// callers pass 0 to 0xFF. Appending char by char keeps zero bytes, which a C string literal would
// end at.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// SEQUENCE { INTEGER r, INTEGER s } from the integers' content bytes.
std::string der(const std::string& r, const std::string& s) {
  // Each length is written as one byte, DER's short form, which holds at most 127. The largest
  // body built below has 34 + 1 + 4 = 39 bytes. Nothing is checked here, so the tests can also
  // build integers that DER forbids, such as an empty one.
  const std::string body = bytes({0x02, static_cast<int>(r.size())}) + r + bytes({0x02, static_cast<int>(s.size())}) + s;
  return bytes({0x30, static_cast<int>(body.size())}) + body;
}

// n, the order of the P-256 group, as 32 big-endian bytes. ECDSA requires r and s to lie in 1 to n
// - 1. The first byte has its high bit set, so a DER integer holding n needs a zero byte in front
// to stay positive.
const std::string kOrder = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                  0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51});

// gtest builds a new fixture object for each test, so keys, archives and command output go into a
// dir made for that test.
class SignedUpdateFormats : public ::testing::Test {
 protected:
  // The redirection is added at the very end, so in a pipeline it catches the output of the last
  // program, whose exit code is also the one checked. Each call overwrites the same file, hence
  // the text is returned as a string.
  std::string shell(const std::string& command) {
    EXPECT_EQ(test::run(command + " > '" + (dir.path() / "out").string() + "'"), 0) << command;
    return test::readFile(dir.path() / "out");
  }
  test::TempDir dir;
};

// Compares the fingerprint with one openssl computes on its own, then feeds the parser variants of
// one key in which the encoding, the curve or the text around the block differs.
TEST_F(SignedUpdateFormats, PublisherKeyFromTheOpensslPublicKeyOnly) {
  const test::TestPublisher publisher = test::makePublisher(dir.path(), "editeur");
  const auto key = parsePublisherKeyPem(publisher.publicPem);
  ASSERT_TRUE(key);
  // The fingerprint is the SHA-256 of the DER SubjectPublicKeyInfo, as openssl prints it.
  const std::string pub = (dir.path() / "editeur.pub.pem").string();
  // cut keeps the 64 hex digits and drops the file name that dgst -r prints after them, but ends
  // the line with a newline. The comparisons below therefore add one, and substr(0, 64) removes
  // it.
  const std::string expected =
      shell("openssl pkey -pubin -in '" + pub + "' -outform DER | openssl dgst -sha256 -r | cut -c1-64");
  EXPECT_EQ(publisherKeyFingerprint(publisher.publicPem) + "\n", expected);
  EXPECT_EQ(os::sha256Hex(key->spki) + "\n", expected);
  EXPECT_EQ(updateSigningText(publisher.publicPem), "signees par la cle sha256:" + expected.substr(0, 64));
  EXPECT_EQ(updateSigningText(""), "non signees (aucune cle de publication)");
  // A key that is present but unreadable gets its own text and is not reported like an absent one:
  // updates are then refused, not taken as unsigned.
  EXPECT_EQ(updateSigningText("-----BEGIN PUBLIC KEY-----\n"),
            "cle de publication illisible, aucune ne sera installee");

  std::string crlf;
  for (char c : publisher.publicPem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The same key with its point written as x and a parity byte, 33 bytes instead of 65. It is
  // valid for openssl, but the parser accepts the uncompressed form only.
  const std::string compressed =
      shell("openssl ec -pubin -in '" + pub + "' -conv_form compressed -pubout 2>/dev/null");
  const std::string p384 = test::makePublisher(dir.path(), "p384", "P-384").publicPem;
  // The opening label is 26 characters plus a newline, 27 in all; the closing label is 24 plus a
  // newline, 25. What remains is the base64 text with its own line ends.
  const std::string body = publisher.publicPem.substr(27, publisher.publicPem.size() - 27 - 25);
  std::string badCharacter = publisher.publicPem;
  // Index 40 falls inside the first base64 line, which starts at 27, so the labels stay intact.
  badCharacter[40] = '*';
  const struct {
    std::string name, pem;
    bool accepted;
  } cases[] = {
      {"LF lines", publisher.publicPem, true},
      {"CRLF lines and blank space around", "\n  " + crlf + "\n\n", true},
      {"the private key", test::readFile(publisher.privateKey), false},
      {"another curve", p384, false},
      {"a compressed point", compressed, false},
      {"text before the block", "Public-Key: (256 bit)\n" + publisher.publicPem, false},
      {"text after the block", publisher.publicPem + "x\n", false},
      {"a character outside base64", badCharacter, false},
      {"a line cut short", publisher.publicPem.substr(0, 60) + "\n-----END PUBLIC KEY-----\n", false},
      {"labels only", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n", false},
      {"body on the label's line", "-----BEGIN PUBLIC KEY-----" + body + "-----END PUBLIC KEY-----", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsePublisherKeyPem(c.pem).has_value(), c.accepted) << c.name;
  }
}

// Each refused case breaks one rule of the encoding or of the range 1 to n - 1, while the accepted
// ones sit at the edges of those rules.
TEST_F(SignedUpdateFormats, SignatureDerIsReadStrictly) {
  const std::string one = bytes({0x01});
  // 0x80 as first byte would read as negative, so the zero before it is required: 1 + 1 + 31 = 33
  // bytes, the longest integer accepted.
  const std::string high = bytes({0x00}) + bytes({0x80}) + std::string(31, '\x11');  // 33 bytes, needed zero
  std::string belowOrder = kOrder;
  // n ends in 0x51, so 0x50 gives n - 1, the largest value allowed.
  belowOrder.back() = static_cast<char>(0x50);
  const struct {
    std::string name, der;
    bool accepted;
  } cases[] = {
      {"small integers", der(one, one), true},
      {"a leading zero the high bit needs", der(high, one), true},
      {"n - 1 and below", der(bytes({0x00}) + belowOrder, one), true},
      {"a needless leading zero", der(bytes({0x00, 0x01}), one), false},
      {"a negative integer", der(bytes({0x80}), one), false},
      {"zero", der(one, bytes({0x00})), false},
      {"the group order", der(one, bytes({0x00}) + kOrder), false},
      {"an empty integer", der("", one), false},
      {"34 bytes", der(bytes({0x00}) + bytes({0x80}) + std::string(32, '\x01'), one), false},
      {"a trailing byte", der(one, one) + "x", false},
      {"a sequence length too long", bytes({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), false},
      {"a long-form length", bytes({0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), false},
      {"a set instead of a sequence", bytes({0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), false},
      {"one integer", bytes({0x30, 0x03, 0x02, 0x01, 0x01}), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSignatureDer(c.der).has_value(), c.accepted) << c.name;
  }
  const auto raw = parseSignatureDer(der(high, one));
  ASSERT_TRUE(raw);
  // The raw form is r then s, 32 bytes each. The sign byte of r is dropped, and the one-byte s is
  // padded on the left with 31 zeros.
  EXPECT_EQ(std::string(raw->begin(), raw->begin() + 32), high.substr(1));
  EXPECT_EQ(std::string(raw->begin() + 32, raw->end()), std::string(31, '\0') + one);
}

// Runs the whole chain on real output: the script signs, the DER is parsed, and the check succeeds
// only with the right key, digest and order of r and s.
TEST_F(SignedUpdateFormats, VerifiesWhatTheSigningScriptWrites) {
  const test::TestPublisher publisher = test::makePublisher(dir.path(), "editeur");
  const test::TestPublisher other = test::makePublisher(dir.path(), "autre");
  const fs::path archive = dir.path() / "a.tgz";
  test::writeFile(archive, "les octets de l'archive");
  const auto signature = parseSignatureDer(test::signArchive(publisher, archive));
  ASSERT_TRUE(signature);
  const std::string hex = os::sha256FileHex(archive);
  Sha256Digest digest{};
  // Two hex digits make one byte: digits 2i and 2i + 1 go to digest[i], so "0a" becomes 10.
  for (std::size_t i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  const auto key = parsePublisherKeyPem(publisher.publicPem);
  const auto otherKey = parsePublisherKeyPem(other.publicPem);
  ASSERT_TRUE(key && otherKey);
  EXPECT_TRUE(verifyP256Signature(*key, digest, *signature));
  EXPECT_FALSE(verifyP256Signature(*otherKey, digest, *signature));
  Sha256Digest changed = digest;
  changed[31] ^= 1;
  EXPECT_FALSE(verifyP256Signature(*key, changed, *signature));
  RawSignature swapped{};
  std::copy(signature->begin() + 32, signature->end(), swapped.begin());
  std::copy(signature->begin(), signature->begin() + 32, swapped.begin() + 32);
  EXPECT_FALSE(verifyP256Signature(*key, digest, swapped));
  // A point that is not on the curve is refused by the import.
  PublisherKey offCurve = *key;
  // The last byte of y is stored twice, at the end of xy and at the end of the DER key. Both
  // copies get the same flip, so the key still agrees with itself and only the curve equation
  // fails.
  offCurve.xy[63] ^= 1;
  offCurve.spki[offCurve.spki.size() - 1] ^= 1;
  EXPECT_FALSE(verifyP256Signature(offCurve, digest, *signature));
}

// A manifest is made of key=value lines, with LF or CRLF ends and blank lines allowed. It must
// hold exactly one version of one to four numbers, without leading zeros and at most 999999999
// each; one bad line refuses the whole text.
TEST(UpdateManifest, VersionRules) {
  const struct {
    std::string manifest;
    std::optional<ShellVersion> version;
  } cases[] = {
      {"version=1.1.84\n", ShellVersion{1, 1, 84}},
      {"produit=IXO TV\r\nversion=2.0\r\n\r\nnotes=corrige la lecture\r\n", ShellVersion{2, 0}},
      {"version=1.1.84", ShellVersion{1, 1, 84}},
      {"version=0.1.2.3", ShellVersion{0, 1, 2, 3}},
      {"version=999999999", ShellVersion{999999999}},
      {"", std::nullopt},
      {"produit=IXO TV\n", std::nullopt},
      {"version=1.1.84\nversion=1.1.85\n", std::nullopt},
      {"version=1.1.84\nune ligne\n", std::nullopt},
      {"=1\nversion=1.1.84\n", std::nullopt},
      {"version=1.01.84\n", std::nullopt},
      {"version=1..84\n", std::nullopt},
      {"version=1.1.84.\n", std::nullopt},
      {"version=1.2.3.4.5\n", std::nullopt},
      {"version=1000000000\n", std::nullopt},
      {"version= 1.1.84\n", std::nullopt},
      {"version=1.1.84\tx\n", std::nullopt},
      {"version=v1.1.84\n", std::nullopt},
      {"version=1.1.84\n" + std::string(kMaxManifestBytes, '#'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseManifestVersion(c.manifest), c.version) << c.manifest;
  }
  const struct {
    std::string a, b;
    bool newer;
  } order[] = {
      {"1.1.84", "1.1.83", true}, {"1.1.83", "1.1.83", false}, {"1.1.9", "1.1.83", false},
      {"1.2", "1.1.83", true},    {"1.1.83.1", "1.1.83", true}, {"1.1.83.0", "1.1.83", false},
      {"2", "1.99.99.99", true},  {"0.9", "1", false},
  };
  for (const auto& c : order) {
    EXPECT_EQ(isNewerVersion(*parseShellVersion(c.a), *parseShellVersion(c.b)), c.newer) << c.a << " " << c.b;
  }
}

TEST(UpdateSignatureAddress, SigAfterThePathBeforeTheQuery) {
  EXPECT_EQ(signatureAddress("https://maj.example/v/diver.zip"), "https://maj.example/v/diver.zip.sig");
  // The query is kept because it may carry the access token; the fragment is dropped.
  EXPECT_EQ(signatureAddress("https://maj.example/diver.zip?jeton=1&x=2#frag"),
            "https://maj.example/diver.zip.sig?jeton=1&x=2");
  // The user name and password are left out of the result, while the port stays.
  EXPECT_EQ(signatureAddress("http://user:pw@127.0.0.1:8080/a.tgz"), "http://127.0.0.1:8080/a.tgz.sig");
  // An address without a path gets "/" first, so the suffix does not become part of the host name.
  EXPECT_EQ(signatureAddress("https://maj.example"), "https://maj.example/.sig");
  EXPECT_EQ(signatureAddress("nope://x"), "");
}

}  // namespace
}  // namespace ixo
