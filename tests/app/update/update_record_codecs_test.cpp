#include "app/update/update_record_codecs.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::update {
namespace {

template <typename T> std::string verdict(const Result<T>& result) { return result ? "ok" : result.error().message; }

using Reader = std::function<std::string(std::string_view)>;

template <typename Kind> Reader value_reader(Kind kind) {
  return [kind](std::string_view document) { return verdict(parse_json(document, kind)); };
}

const Reader process = value_reader(read_process_identity);
const Reader artifact = value_reader(read_artifact);
const Reader payload = value_reader(read_payload_file);
const Reader manifest = [](std::string_view d) { return verdict(parse_manifest(d)); };
const Reader job = [](std::string_view d) { return verdict(parse_job(d)); };
const Reader journal = [](std::string_view d) { return verdict(parse_journal(d)); };
const Reader ack = [](std::string_view d) { return verdict(parse_ack(d)); };
const Reader pending = [](std::string_view d) { return verdict(parse_pending_marker(d)); };

const std::string phases = "one of `prepared`, `closing`, `applying`, `restarting`, `rolling_back`, "
                           "`restarting_source`, `complete`, `cancelled`, `rolled_back`, `recovery_required`, "
                           "`reboot_required`";
const std::string journal_head = R"({"schema":1,"job_id":"j","token":"t",)";
const std::string journal_doc = journal_head + R"("phase":"complete","mutated":false,"message":""})";
const std::string process_doc = R"({"pid":1,"created":2,"executable":"C:\\x.exe"})";
const std::string job_doc = R"({"schema":1,"id":"0123","token":"abcd","created_at":1700000000,)"
                            R"("install_root":"C:\\Program Files\\Tessaline","kind":"installer",)"
                            R"("source_version":"1.2.3","receiver":)" +
                            process_doc + R"(,"candidate_digest":"c","source_digest":"s","reopen_settings":true})";
const std::string ack_doc = R"({"schema":1,"job_id":"j","token":"t","role":"helper","version":"1.0",)"
                            R"("process":)" +
                            process_doc + R"(,"executable_sha256":"e"})";

// Column `extra` bytes after the first occurrence of `needle`, for documents too long to count by hand.
std::string after(const std::string& document, const std::string& needle, std::size_t extra) {
  return std::to_string(document.find(needle) + needle.size() + extra);
}

std::string replaced(std::string document, const std::string& from, const std::string& to) {
  document.replace(document.find(from), from.size(), to);
  return document;
}

struct Case {
  const Reader* reader;
  std::string document;
  std::string expected;
};

TEST(UpdateRecordCodecs, EveryDocumentOfTheTableGetsItsExactResult) {
  const std::vector<Case> cases = {
      {&process, process_doc, "ok"},
      {&process, R"([1,2,"C:\\x.exe"])", "ok"},
      {&process, "[1,2]", "invalid length 2, expected struct ProcessIdentity with 3 elements at line 1 column 5"},
      {&process, R"([1,2,"a",4])", "trailing characters at line 1 column 10"},
      {&process, R"([1,2,"a",])", "trailing comma at line 1 column 10"},
      {&process, R"({"pid":-1,"created":2,"executable":"e"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {&process, R"({"pid":4294967296,"created":2,"executable":"e"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {&process, R"({"pid":"1","created":2,"executable":"e"})",
       "invalid type: string \"1\", expected u32 at line 1 column 10"},
      {&process, R"({"pid":1,"created":1e3,"executable":"e"})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 22"},
      {&process, R"({"pid":1,"created":18446744073709551616,"executable":"e"})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 39"},
      {&process, R"({"pid":1,"created":2,"executable":3})",
       "invalid type: integer `3`, expected path string at line 1 column 35"},
      {&process, R"({"Pid":1})",
       "unknown field `Pid`, expected one of `pid`, `created`, `executable` at line 1 column 6"},
      {&process, R"({"pid":1,"pid":1})", "duplicate field `pid` at line 1 column 14"},
      {&process, R"({"pid":1,"created":2})", "missing field `executable` at line 1 column 21"},
      {&process, R"({"pid":1,})", "trailing comma at line 1 column 10"},
      {&process, R"({"pid":1 "created":2})", "expected `,` or `}` at line 1 column 10"},
      {&process, R"({"pid"1})", "expected `:` at line 1 column 7"},
      {&process, R"({"pid":1,2:3})", "key must be a string at line 1 column 10"},
      {&process, R"({"pid":1,)", "EOF while parsing a value at line 1 column 9"},
      {&process, R"({"pid":1)", "EOF while parsing an object at line 1 column 8"},
      {&process, "[1", "EOF while parsing a list at line 1 column 2"},
      {&process, "[", "EOF while parsing a list at line 1 column 1"},
      {&process, "", "EOF while parsing a value at line 1 column 0"},
      {&process, "true", "invalid type: boolean `true`, expected struct ProcessIdentity at line 1 column 4"},
      {&process, "x", "expected value at line 1 column 1"},

      {&payload, R"({"path":"a","size":1.0,"sha256":"x"})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 22"},
      {&artifact, R"({"kind":"portable","url":"u","size":1,"sha256":"s","files":[{"path":"a","size":1}]})",
       "missing field `sha256` at line 1 column 81"},
      {&artifact, R"({"kind":"Portable","url":"u","size":1,"sha256":"s","files":[]})",
       "unknown variant `Portable`, expected `installer` or `portable` at line 1 column 18"},
      {&artifact, R"({"kind":{"portable":null},"url":"u","size":1,"sha256":"s","files":[]})", "ok"},
      {&artifact, R"({"kind":"portable","url":"u","size":1,"sha256":"s","files":{}})",
       "invalid type: map, expected a sequence at line 1 column 59"},
      {&artifact, R"({"kind":"portable","url":"u","size":1,"sha256":"s","files":[1]})",
       "invalid type: integer `1`, expected struct PayloadFile at line 1 column 61"},

      {&pending, "{}", "missing field `schema` at line 1 column 2"},
      {&pending, R"({"schema":1,"job_id":"j","token":"t"})", "ok"},
      {&pending, " \r\n\t[1,\"j\",\"t\"] \n ", "ok"},
      {&pending, R"({"schema":1,"job_id":"j","token":"t"} {})", "trailing characters at line 1 column 39"},
      {&pending, "\xEF\xBB\xBF{\"schema\":1,\"job_id\":\"j\",\"token\":\"t\"}", "expected value at line 1 column 1"},
      {&pending, R"({"schema":1,"job_id":"j","token":"t","extra":0})",
       "unknown field `extra`, expected one of `schema`, `job_id`, `token` at line 1 column 44"},
      {&pending, R"({"Schema":1})",
       "unknown field `Schema`, expected one of `schema`, `job_id`, `token` at line 1 column 9"},
      {&pending, R"({"schema":1,"schema":1})", "duplicate field `schema` at line 1 column 20"},
      {&pending, R"({"schema":1,"job_id":"j\u0000","token":"t\q"})", "invalid escape at line 1 column 43"},
      {&pending, "{\"schema\":1,\n\"job_id\":\"j\",\n\"token\":7}",
       "invalid type: integer `7`, expected a string at line 3 column 9"},

      {&journal, journal_doc, "ok"},
      {&journal, replaced(journal_doc, "}", R"(,"installer_exit":null,"candidate_process":null})"), "ok"},
      {&journal, R"([1,"j","t","prepared",true,"m",0,[1,2,"e"]])", "ok"},
      {&journal, R"([1,"j","t","prepared",true,"m",null,null])", "ok"},
      {&journal, R"([1,"j","t","prepared",true,"m"])",
       "invalid length 6, expected struct Journal with 8 elements at line 1 column 31"},
      {&journal, replaced(journal_doc, "\"complete\"", "\"Complete\""),
       "unknown variant `Complete`, expected " + phases + " at line 1 column 55"},
      {&journal, replaced(journal_doc, "\"complete\"", R"({"complete":null})"), "ok"},
      {&journal, replaced(journal_doc, "\"complete\"", "null"), "expected value at line 1 column 46"},
      {&journal, replaced(journal_doc, "\"complete\"", "[\"complete\"]"), "expected value at line 1 column 46"},
      {&journal, replaced(journal_doc, "\"complete\"", "{}"), "expected value at line 1 column 47"},
      {&journal, replaced(journal_doc, "}", R"(,"installer_exit":nulx})"), "expected ident at line 1 column 106"},
      {&journal, replaced(journal_doc, "}", R"(,"installer_exit":-3})"),
       "invalid value: integer `-3`, expected u32 at line 1 column 104"},
      {&journal, replaced(journal_doc, "false", "fals"), "expected ident at line 1 column 71"},
      {&journal, replaced(journal_doc, "false", "0"),
       "invalid type: integer `0`, expected a boolean at line 1 column 67"},
      {&journal, replaced(journal_doc, "}", R"(,"candidate_process":{"pid":1,"created":2}})"),
       "missing field `executable` at line 1 column 126"},

      {&job, job_doc, "ok"},
      {&job, replaced(job_doc, process_doc, "null"),
       "invalid type: null, expected struct ProcessIdentity at line 1 column " + after(job_doc, "\"receiver\":", 4)},
      {&job, replaced(job_doc, "true}", "true,\"reopen_settings\":true}"),
       "duplicate field `reopen_settings` at line 1 column " +
           std::to_string(job_doc.size() - 1 + std::string(",\"reopen_settings\"").size())},
      {&ack, ack_doc, "ok"},
      {&ack, replaced(ack_doc, process_doc, "null"),
       "invalid type: null, expected struct ProcessIdentity at line 1 column " + after(ack_doc, "\"process\":", 4)},
      {&manifest,
       R"({"schema":1,"key_id":"k","product":"p","channel":"stable","platform":"windows","arch":"x64",)"
       R"("version":"2.0.0","release_seq":9,"min_windows_build":19041,"minimum_updater":1,"artifacts":[]})",
       "ok"},
      {&manifest, R"({"schema":1,"key_id":"k"})", "missing field `product` at line 1 column 25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((*c.reader)(c.document), c.expected) << c.document;
}

TEST(UpdateRecordCodecs, ObjectAndArrayFormsGiveTheSameRecords) {
  const ProcessIdentity expected{1, 2, "C:\\x.exe"};
  for (const std::string& document : {process_doc, std::string(R"({"executable":"C:\\x.exe","created":2,"pid":1})"),
                                      std::string(R"([1,2,"C:\\x.exe"])")}) {
    auto result = parse_json(document, read_process_identity);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, expected);
  }

  auto parsed_job = parse_job(job_doc);
  ASSERT_TRUE(parsed_job);
  EXPECT_EQ(parsed_job->install_root, std::filesystem::path("C:\\Program Files\\Tessaline"));
  EXPECT_EQ(parsed_job->receiver, expected);
  EXPECT_EQ(parsed_job->kind, PackageKind::installer);
  EXPECT_TRUE(parsed_job->reopen_settings);

  auto with_values = parse_journal(R"([1,"j","t","rolling_back",true,"m",259,[1,2,"C:\\x.exe"]])");
  ASSERT_TRUE(with_values);
  EXPECT_EQ(with_values->phase, JobPhase::rolling_back);
  EXPECT_EQ(job_phase_debug_name(with_values->phase), "RollingBack");
  EXPECT_EQ(with_values->installer_exit, 259u);
  EXPECT_EQ(with_values->candidate_process, expected);
  auto absent = parse_journal(journal_doc);
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->phase, JobPhase::complete);
  EXPECT_EQ(absent->installer_exit, std::nullopt);
  EXPECT_EQ(absent->candidate_process, std::nullopt);

  auto artifact_files =
      parse_json(R"({"files":[{"path":"a/b.dll","size":18446744073709551615,"sha256":"x"},["c",0,"y"]],"sha256":"s",)"
                 R"("size":3,"url":"https://x","kind":"portable"})",
                 read_artifact);
  ASSERT_TRUE(artifact_files) << artifact_files.error().message;
  EXPECT_EQ(artifact_files->kind, PackageKind::portable);
  EXPECT_EQ(artifact_files->files, (std::vector<PayloadFile>{{"a/b.dll", 18446744073709551615u, "x"}, {"c", 0, "y"}}));
}

TEST(UpdateRecordCodecs, NamesMatchersAndOptionalReaders) {
  EXPECT_EQ(update_record_name(UpdateRecord::job), "struct Job");
  EXPECT_EQ(update_record_array_name(UpdateRecord::manifest), "struct Manifest with 11 elements");
  EXPECT_EQ(update_record_array_name(UpdateRecord::journal), "struct Journal with 8 elements");
  EXPECT_EQ(update_record_name(UpdateRecord::pending_marker), "struct PendingMarker");
  EXPECT_EQ(match_update_field(UpdateRecord::job, "reopen_settings").value(), 10u);
  EXPECT_EQ(match_update_field(UpdateRecord::ack, "Role").error().message,
            "unknown field `Role`, expected one of `schema`, `job_id`, `token`, `role`, `version`, `process`, "
            "`executable_sha256`");
  EXPECT_EQ(update_field_names(UpdateRecord::artifact).size(), 5u);

  EXPECT_EQ(parse_json("null", read_optional_u32).value(), std::nullopt);
  EXPECT_EQ(parse_json("nulx", read_optional_u32).error().message, "expected ident at line 1 column 4");
  EXPECT_EQ(parse_json("4294967295", read_optional_u32).value(), 4294967295u);
  EXPECT_EQ(parse_json(" null", read_optional_process_identity).value(), std::nullopt);
  EXPECT_EQ(parse_json("nu", read_optional_process_identity).error().message,
            "EOF while parsing a value at line 1 column 2");
  EXPECT_EQ(parse_json("7", read_optional_process_identity).error().message,
            "invalid type: integer `7`, expected struct ProcessIdentity at line 1 column 1");
  EXPECT_EQ(parse_json("\"x\"", read_package_kind).error().message,
            "unknown variant `x`, expected `installer` or `portable` at line 1 column 3");
}

} // namespace
} // namespace tessaline::update
