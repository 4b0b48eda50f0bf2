/*
 * Checks that an update manifest is accepted only with a good signature by the root key and only
 * when its contents keep every rule tested here. The tests follow the order of the verification:
 * loading the root key, size limits, signature encoding, the signature itself, then the manifest's
 * text, fields, artifacts and payload files. Signatures come from the openssl tool and special
 * curve points from Python, so the expected values do not depend on the code under test. Most
 * manifests start from valid_manifest() with a single edit, so the message received points to the
 * one rule that was broken.
 */
#include "app/update/manifest_verification.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "support/hex.hpp"
#include "tests/app/update/update_test_support.hpp"

namespace tessaline::update {
namespace {

using nlohmann::ordered_json;
using test::openssl_signature;
using test::test_hosts;
using test::test_root_private_key;
using test::valid_manifest;

// Loaded once on first use and shared by the tests; a key that fails to load throws here at
// `value()`.
const UpdateRoot& test_root() {
  static const UpdateRoot root = load_update_root(test::openssl_public_key(test_root_private_key())).value();
  return root;
}

// Signs whatever text it is given, even a malformed one, so a refusal comes from the manifest's
// contents and not from its signature.
Result<VerifiedManifest> verify_signed(const std::string& manifest) {
  return verify_manifest(manifest, openssl_signature(test_root_private_key(), manifest), test_root(), test_hosts());
}

TEST(UpdateRoot, TheTestKeyAndTheBuiltInKeyLoad) {
  EXPECT_TRUE(load_update_root(test::openssl_public_key(test_root_private_key())));
  EXPECT_TRUE(load_update_root(built_in_update_settings().root_key)) << built_in_update_settings().root_key;
}

TEST(UpdateSettings, TestValuesTrustOnlyTheTestFixtureKeyAndTestHosts) {
  const UpdateTrustSettings& built_in = built_in_update_settings();
  // The download host tells which set of values was built in. With other than the test host the
  // test key must not be the trusted one, and that is checked before the skip; otherwise both key
  // and hosts must be the test's.
  if (built_in.hosts.download_host != test_hosts().download_host) {
    EXPECT_NE(built_in.root_key, test::openssl_public_key(test_root_private_key()));
    GTEST_SKIP() << "built with the release values";
  }
  EXPECT_EQ(built_in.root_key, test::openssl_public_key(test_root_private_key()));
  EXPECT_EQ(built_in.hosts, test_hosts());
}

// A key with the right length and encoding that must still be refused for the point it stands for.
struct RootCase {
  std::string name;
  std::string python; // prints the key's 32 bytes as hex
  std::string error;
};
// Makes the test framework print the case by its name instead of dumping the struct.
void PrintTo(const RootCase& root, std::ostream* out) { *out << root.name; }

// Two cases are points of tiny order, y = -1 and y = 1, refused as weak. The other two give no
// usable point: one y has no matching x, and p + 2 fits into 32 bytes but is only a second
// spelling of 2, since a coordinate must lie below p.
class UpdateRootRefusal : public ::testing::TestWithParam<RootCase> {};

TEST_P(UpdateRootRefusal, GivesItsMessage) {
  const std::string hex_key = test::run_tool({"python3", "-c", GetParam().python});
  // The tool's output ends with a line break, which is no hex digit and has to be cut off before
  // decoding.
  const auto bytes = hex_decode(hex_key.substr(0, hex_key.find('\n'))).value();
  const auto loaded = load_update_root(base64_encode(bytes));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, GetParam().error);
}

// The points are computed with Python integers, apart from the code under test.
INSTANTIATE_TEST_SUITE_P(
    Keys, UpdateRootRefusal,
    ::testing::Values(
        // y = -1 is the point (0, -1) of order 2.
        RootCase{"OrderTwo", "p=2**255-19; print((p-1).to_bytes(32,'little').hex())",
                 "weak update root is not allowed"},
        RootCase{"Identity", "print((1).to_bytes(32,'little').hex())", "weak update root is not allowed"},
        // The smallest y for which (y^2 - 1) / (d y^2 + 1) has no square root modulo p.
        RootCase{"NotOnTheCurve",
                 "p=2**255-19; d=-121665*pow(121666,-1,p)%p\n"
                 "y=next(y for y in range(2,100) if pow((y*y-1)*pow(d*y*y+1,-1,p)%p,(p-1)//2,p)==p-1)\n"
                 "print(y.to_bytes(32,'little').hex())",
                 "invalid update root: the key is not a point of the Edwards curve"},
        RootCase{"YNotBelowP", "p=2**255-19; print((p+2).to_bytes(32,'little').hex())",
                 "invalid update root: the key is not a point of the Edwards curve"}),
    [](const auto& info) { return info.param.name; });

// The second text has 44 characters, as many as a 32-byte key takes in base64, but ends in a
// space, so a right length does not excuse a wrong character. The 31 bytes also encode to 44
// characters; only the decoded length gives them away.
TEST(UpdateRoot, RefusesBadEncodings) {
  EXPECT_EQ(load_update_root("not base64!").error().message, "invalid signature/root base64");
  EXPECT_EQ(load_update_root(std::string(43, 'A') + " ").error().message, "invalid signature/root base64");
  EXPECT_EQ(load_update_root(base64_encode(std::vector<std::uint8_t>(31, 9))).error().message,
            "incorrect signature/root length");
}

TEST(ManifestSignature, OpensslSignaturesVerifyBareAndWithOneLineEnding) {
  const std::string manifest = valid_manifest().dump();
  const std::string signature = openssl_signature(test_root_private_key(), manifest);
  // 64 signature bytes make 22 groups of three, the last one padded, and so 22 * 4 = 88
  // characters.
  ASSERT_EQ(signature.size(), 88u);
  for (const std::string& text : {signature, signature + "\n", signature + "\r\n"}) {
    const auto verified = verify_manifest(manifest, text, test_root(), test_hosts());
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->manifest_bytes, manifest);
    // The text is kept as it was received, line ending included, although the ending is ignored
    // for decoding.
    EXPECT_EQ(verified->signature_text, text);
    EXPECT_FALSE(verified->from_code_host);
    EXPECT_EQ(verified->manifest.version, "1.2.3");
  }
  // Exactly one LF or CRLF may follow. A space, a lone CR or a second line ending is refused, and
  // so is the last text: it has 88 characters in all, but only 87 are left once the line ending is
  // taken off.
  for (const std::string& text : {signature + " ", signature + "\r", signature + "\n\n", signature + "\r\n\r\n",
                                  " " + signature, signature.substr(0, 87) + "\n"}) {
    const auto refused = verify_manifest(manifest, text, test_root(), test_hosts());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid signature/root base64") << text;
  }
}

// Every refusal here must carry the signature's message, even where the manifest is also
// malformed, because unsigned text must not reach the parser.
TEST(ManifestSignature, RefusesTamperingAndForgeriesBeforeReadingTheManifest) {
  const std::string manifest = valid_manifest().dump();
  const std::string signature = openssl_signature(test_root_private_key(), manifest);
  const auto raw = base64_decode(signature).value();

  // Python integers: S + L (the same signature with a non-canonical scalar) and R replaced by the point (0, -1).
  const std::string script =
      "import sys; s=bytes.fromhex(sys.argv[1]); L=2**252+27742317777372353535851937790883648493\n"
      "S=int.from_bytes(s[32:],'little')\n"
      "print((s[:32]+(S+L).to_bytes(32,'little')).hex())\n"
      "print(((2**255-19-1).to_bytes(32,'little')+s[32:]).hex())";
  const std::string lines = test::run_tool({"python3", "-c", script, hex_encode(raw)});
  // The first output line is the signature with S + L. L is the order of the base point, so the
  // verification equation still holds and only a check that S lies below L can refuse it. The sum
  // stays below 2^254 and so fits into the 32 bytes.
  const std::string s_plus_l = lines.substr(0, lines.find('\n'));
  // The second line starts after the line break; 64 bytes are 128 hex digits, which leaves out the
  // final line break.
  const std::string small_r = lines.substr(lines.find('\n') + 1, 128);
  for (const std::string& forged : {s_plus_l, small_r}) {
    const auto refused =
        verify_manifest(manifest, base64_encode(hex_decode(forged).value()), test_root(), test_hosts());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "update signature is not trusted");
    // The predicate lets a caller tell an untrusted signature from other failures without
    // comparing message texts.
    EXPECT_TRUE(is_untrusted_signature(refused.error()));
  }

  // A trailing space means nothing in JSON, and a manifest signed with one verifies, but the
  // signature covers the exact bytes and so does not fit here.
  const std::string changed = manifest + " ";
  EXPECT_EQ(verify_manifest(changed, signature, test_root(), test_hosts()).error().message,
            "update signature is not trusted");
  // The label and its zero byte are part of what is signed: the bare manifest signed alone does not verify.
  testing::ScratchFolder scratch;
  testing::write_bytes(scratch.path() / "bare", manifest);
  // `-rawin` makes openssl sign the file's own bytes as the message, so this is a genuine
  // signature by the right key, only over the wrong message.
  test::run_tool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", test_root_private_key().string(), "-in",
                  (scratch.path() / "bare").string(), "-out", (scratch.path() / "bare.sig").string()});
  const std::string bare = testing::read_bytes(scratch.path() / "bare.sig");
  EXPECT_EQ(verify_manifest(manifest, base64_encode({reinterpret_cast<const std::uint8_t*>(bare.data()), bare.size()}),
                            test_root(), test_hosts())
                .error()
                .message,
            "update signature is not trusted");
  // Garbage is refused for its signature, never parsed.
  EXPECT_EQ(verify_manifest("\xEF\xBB\xBF{", signature, test_root(), test_hosts()).error().message,
            "update signature is not trusted");
}

TEST(ManifestSignature, SizeLimitsComeFirst) {
  // 88 letters decode to 66 bytes, two too many for a signature. That the empty and the 65537-byte
  // manifest are refused for their own size shows that this check comes before the signature is
  // looked at.
  const std::string signature(88, 'A');
  EXPECT_EQ(verify_manifest("", signature, test_root(), test_hosts()).error().message, "invalid manifest size");
  EXPECT_EQ(verify_manifest(std::string(65537, ' '), signature, test_root(), test_hosts()).error().message,
            "invalid manifest size");
  // 257 letters are no whole number of base64 groups either, so the message shows that the length
  // is checked before decoding. The 63 bytes below are well encoded and fail only afterwards, by
  // their decoded length.
  EXPECT_EQ(verify_manifest("{}", std::string(257, 'A'), test_root(), test_hosts()).error().message,
            "oversized signature/root encoding");
  EXPECT_EQ(
      verify_manifest("{}", base64_encode(std::vector<std::uint8_t>(63, 1)), test_root(), test_hosts()).error().message,
      "incorrect signature/root length");
}

// One signed manifest per rule, in the order the rules are checked.
struct RuleCase {
  std::string name;
  // A function and not a string, so the manifest is built when its test runs and not when the
  // cases are registered.
  std::function<std::string()> manifest;
  std::string error; // empty: it verifies
};
void PrintTo(const RuleCase& rule, std::ostream* out) { *out << rule.name; }

// Each call edits a fresh valid manifest, so cases cannot influence each other. The ordered JSON
// type keeps the keys in place, which keeps the rest of the text, and the positions in messages,
// as they were.
std::function<std::string()> edited(std::function<void(ordered_json&)> edit) {
  return [edit] {
    ordered_json manifest = valid_manifest();
    edit(manifest);
    return manifest.dump();
  };
}

// Sets the sizes of the first files only; the remaining files keep theirs. More sizes than files
// would append new entries to the list, since indexing past the end extends the array.
void set_file_sizes(ordered_json& artifact, std::initializer_list<std::uint64_t> sizes) {
  std::size_t index = 0;
  for (const auto size : sizes)
    artifact["files"][index++]["size"] = size;
}

// An address on the code host for version 1.2.3, the version valid_manifest() has; only the file
// name differs between the two kinds.
std::string code_url(const std::string& name) {
  return "https://code.tessaline.test/brantmoor/tessaline-Windows/releases/download/v1.2.3/" + name;
}

class ManifestRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ManifestRule, HoldsInItsPlace) {
  const auto verified = verify_signed(GetParam().manifest());
  if (GetParam().error.empty()) {
    EXPECT_TRUE(verified) << verified.error().message;
    return;
  }
  ASSERT_FALSE(verified);
  // A reader's message names where it stopped; cases that end in "column " leave the number out.
  if (GetParam().error.ends_with("column "))
    EXPECT_TRUE(verified.error().message.starts_with(GetParam().error)) << verified.error().message;
  else
    EXPECT_EQ(verified.error().message, GetParam().error);
}

// Columns count from 1. In the syntax error, `"schema"` fills columns 1 to 8 of the second line
// and the space column 9, so the `1` found instead of a colon is at 10. In the repeated key, the
// inserted `{"schema":1,` takes 12 columns, and the second `"schema"` ends at 12 + 8 = 20.
INSTANTIATE_TEST_SUITE_P(
    Rules, ManifestRule,
    ::testing::Values(
        RuleCase{"ByteOrderMark", [] { return "\xEF\xBB\xBF" + valid_manifest().dump(); },
                 "manifest must not have a BOM"},
        RuleCase{"NotUtf8", [] { return "{\"schema\":\"\xC0\xAF\"}"; }, "manifest is not UTF-8"},
        RuleCase{"SyntaxError", [] { return std::string("{\n\"schema\" 1}"); }, "expected `:` at line 2 column 10"},
        RuleCase{"TrailingWhitespaceIsFine", [] { return valid_manifest().dump() + " \r\n\t"; }, ""},
        RuleCase{"SomethingAfterTheValue", [] { return valid_manifest().dump() + "x"; },
                 "trailing characters at line 1 column " + std::to_string(valid_manifest().dump().size() + 1)},
        RuleCase{"NotAnObject", [] { return std::string("[1]"); }, "manifest must be a JSON object"},
        RuleCase{"ArtifactNotAnObject", edited([](ordered_json& m) { m["artifacts"][1] = "portable"; }),
                 "artifact must be a JSON object"},
        RuleCase{"PayloadFileNotAnObject", edited([](ordered_json& m) { m["artifacts"][0]["files"][4] = 7; }),
                 "payload file must be a JSON object"},
        RuleCase{"ExtraKey", edited([](ordered_json& m) { m["extra"] = 1; }),
                 "invalid update manifest: unknown field `extra`, expected one of `schema`, `key_id`, `product`, "
                 "`channel`, `platform`, `arch`, `version`, `release_seq`, `min_windows_build`, `minimum_updater`, "
                 "`artifacts` at line 1 column "},
        RuleCase{"RepeatedKey", [] { return "{\"schema\":1," + valid_manifest().dump().substr(1); },
                 "invalid update manifest: duplicate field `schema` at line 1 column 20"},
        RuleCase{"MissingKey", edited([](ordered_json& m) { m.erase("arch"); }),
                 "invalid update manifest: missing field `arch` at line 1 column "},
        RuleCase{"KindAsObject", edited([](ordered_json& m) {
                   // A kind may also be written as an object with the kind as its one key and null
                   // as the value; this form is accepted like the plain string.
                   m["artifacts"][0]["kind"] = ordered_json{{"installer", nullptr}};
                 }),
                 ""},
        RuleCase{
            "UnknownKind", edited([](ordered_json& m) { m["artifacts"][0]["kind"] = "msi"; }),
            "invalid update manifest: unknown variant `msi`, expected `installer` or `portable` at line 1 column "},
        RuleCase{"Schema", edited([](ordered_json& m) { m["schema"] = 2; }), "unsupported updater schema"},
        RuleCase{"MinimumUpdater", edited([](ordered_json& m) { m["minimum_updater"] = 0; }),
                 "unsupported updater schema"},
        RuleCase{"KeyId", edited([](ordered_json& m) { m["key_id"] = "tessaline-windows-update-v2"; }),
                 "unknown update root ID"},
        RuleCase{"Product", edited([](ordered_json& m) { m["product"] = "com.tessaline.mac"; }),
                 "wrong update product/channel"},
        RuleCase{"Channel", edited([](ordered_json& m) { m["channel"] = "beta"; }), "wrong update product/channel"},
        RuleCase{"Platform", edited([](ordered_json& m) { m["platform"] = "macos"; }),
                 "wrong update platform/architecture"},
        RuleCase{"Arch", edited([](ordered_json& m) { m["arch"] = "aarch64"; }), "wrong update platform/architecture"},
        RuleCase{"LeadingZero", edited([](ordered_json& m) { m["version"] = "01.2.3"; }),
                 "invalid update version component"},
        RuleCase{"ReleaseSeq", edited([](ordered_json& m) { m["release_seq"] = 1000002000004ull; }),
                 "version/sequence mismatch"},
        RuleCase{"MinimumBuildTooLow", edited([](ordered_json& m) { m["min_windows_build"] = 19040; }),
                 "unsupported minimum Windows build"},
        RuleCase{"MinimumBuildHigher", edited([](ordered_json& m) { m["min_windows_build"] = 22631; }), ""},
        RuleCase{"OneArtifact", edited([](ordered_json& m) { m["artifacts"].erase(1); }),
                 "both distribution forms are required"},
        RuleCase{"TwoInstallers", edited([](ordered_json& m) { m["artifacts"][1] = m["artifacts"][0]; }),
                 "duplicate package kind"},
        RuleCase{"EitherOrder", edited([](ordered_json& m) { std::swap(m["artifacts"][0], m["artifacts"][1]); }), ""},
        RuleCase{"BothOnTheCodeHost", edited([](ordered_json& m) {
                   // Both addresses have to move together: the code host is accepted as an origin
                   // only when it serves the two artifacts alike.
                   m["artifacts"][0]["url"] = code_url("Tessaline-1.2.3-windows-x64-setup.exe");
                   m["artifacts"][1]["url"] = code_url("Tessaline-1.2.3-windows-x64.zip");
                 }),
                 ""},
        RuleCase{"MixedOrigins", edited([](ordered_json& m) {
                   // The same installer address as in the case before, but the portable archive
                   // stays on the other host, and that alone makes it untrusted.
                   m["artifacts"][0]["url"] = code_url("Tessaline-1.2.3-windows-x64-setup.exe");
                 }),
                 "untrusted artifact URL"},
        RuleCase{"UrlOfTheOtherKind",
                 edited([](ordered_json& m) { m["artifacts"][1]["url"] = m["artifacts"][0]["url"]; }),
                 "untrusted artifact URL"},
        RuleCase{"ArtifactAtTheLimit", edited([](ordered_json& m) { m["artifacts"][0]["size"] = 268435456; }), ""},
        RuleCase{"ArtifactTooLarge", edited([](ordered_json& m) { m["artifacts"][0]["size"] = 268435457; }),
                 "invalid artifact size"},
        RuleCase{"EmptyArtifact", edited([](ordered_json& m) { m["artifacts"][1]["size"] = 0; }),
                 "invalid artifact size"},
        RuleCase{"UpperCaseArtifactDigest",
                 edited([](ordered_json& m) { m["artifacts"][0]["sha256"] = std::string(64, 'A'); }),
                 "invalid artifact digest"},
        RuleCase{"FourFiles", edited([](ordered_json& m) { m["artifacts"][0]["files"].erase(3); }),
                 "unexpected payload inventory"},
        RuleCase{"PathInOtherCase",
                 edited([](ordered_json& m) { m["artifacts"][0]["files"][3]["path"] = "readme.txt"; }),
                 "missing or duplicate payload file"},
        RuleCase{"UpperCasePayloadDigest",
                 edited([](ordered_json& m) { m["artifacts"][0]["files"][0]["sha256"] = std::string(64, 'F'); }),
                 "invalid payload file"},
        RuleCase{"PayloadFileAtTheLimit", edited([](ordered_json& m) {
                   // The limit for one file is 268435456 bytes, included. Both artifacts get the
                   // size, because a change in only one would be refused later for disagreeing
                   // payloads; the case one byte above stops earlier and needs no such care.
                   for (auto& artifact : m["artifacts"])
                     set_file_sizes(artifact, {268435456});
                 }),
                 ""},
        RuleCase{"PayloadFileTooLarge", edited([](ordered_json& m) { set_file_sizes(m["artifacts"][0], {268435457}); }),
                 "invalid payload file"},
        RuleCase{"ExpandedAtTheLimit", edited([](ordered_json& m) {
                   // Three times 134217728 plus 134217727 plus 1 is 536870912, exactly the limit
                   // for all files together, while each file stays well below its own limit.
                   for (auto& artifact : m["artifacts"])
                     set_file_sizes(artifact, {134217728, 134217728, 134217728, 134217727, 1});
                 }),
                 ""},
        RuleCase{"ExpandedTooLarge", edited([](ordered_json& m) {
                   // Four times 134217728 already reaches 536870912, so the fifth file's single
                   // byte goes over the total.
                   for (auto& artifact : m["artifacts"])
                     set_file_sizes(artifact, {134217728, 134217728, 134217728, 134217728, 1});
                 }),
                 "expanded payload exceeds limit"},
        RuleCase{"PayloadsInAnotherOrder", edited([](ordered_json& m) {
                   auto& files = m["artifacts"][1]["files"];
                   // Only the portable list is reordered. The two payloads still agree, so they
                   // are compared without regard to the order of their files.
                   std::swap(files[0], files[4]);
                 }),
                 ""},
        RuleCase{"PayloadsDisagree", edited([](ordered_json& m) { m["artifacts"][1]["files"][2]["size"] = 1001; }),
                 "installer and portable payloads disagree"}),
    [](const auto& info) { return info.param.name; });

// The rule cases look only at whether a manifest verifies; this one looks at what the caller gets
// back, above all the flag for the origin, which is false for the unedited manifest.
TEST(ManifestVerification, RemembersTheCodeHostOrigin) {
  ordered_json manifest = valid_manifest();
  manifest["artifacts"][0]["url"] = code_url("Tessaline-1.2.3-windows-x64-setup.exe");
  manifest["artifacts"][1]["url"] = code_url("Tessaline-1.2.3-windows-x64.zip");
  const auto verified = verify_signed(manifest.dump());
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_TRUE(verified->from_code_host);
  EXPECT_EQ(verified->manifest.artifacts.size(), 2u);
  // The sequence follows from the version: 1.2.3 gives 1 * 10^12 + 2 * 10^6 + 3 = 1000002000003.
  // One more, as in the ReleaseSeq case, is a mismatch.
  EXPECT_EQ(verified->manifest.release_seq, 1000002000003u);
}

} // namespace
} // namespace tessaline::update
