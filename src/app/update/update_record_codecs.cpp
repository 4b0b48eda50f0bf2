/*
 * Turns JSON text into update records by way of one static table per record type, which binds each
 * key to a struct member and a value reader. A parse function hands its table to parse_json;
 * nested values come back into this code through readers such as read_process_identity, which run
 * read_record on their own table. The same tables feed the name and field lookups by UpdateRecord,
 * so those answers cannot drift from what the parser accepts. Names of enum values are matched by
 * position, which ties the order of the name arrays to the enums.
 */
#include "app/update/update_record_codecs.hpp"

#include <array>
#include <vector>

#include "support/json_record.hpp"

namespace tessaline::update {
namespace {

// read_package_kind casts the matched position straight to PackageKind, so the order here must be
// the enum's: "portable" is at position 1 and becomes PackageKind::portable. The writers take
// their text from package_kind_name, which has to spell the same words.
constexpr std::array<std::string_view, 2> package_kind_names = {"installer", "portable"};
// Same order as JobPhase, for the same reason: "rolling_back" is at position 4, the value of
// JobPhase::rolling_back. job_phase_name holds its own copy of these words for writing, so a new
// phase goes into the enum and both arrays at the same position.
constexpr std::array<std::string_view, 11> job_phase_names = {
    "prepared", "closing",   "applying",    "restarting",        "rolling_back",   "restarting_source",
    "complete", "cancelled", "rolled_back", "recovery_required", "reboot_required"};

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// the language makes that first initialisation thread-safe. The element count in the second text
// is a plain literal here and in the other tables: adding a field means changing it by hand.
const JsonRecord<ProcessIdentity>& process_identity_record() {
  static const JsonRecord<ProcessIdentity> record{
      "struct ProcessIdentity",
      "struct ProcessIdentity with 3 elements",
      UnknownFields::refuse,
      {json_field("pid", &ProcessIdentity::pid, read_json_u32),
       json_field("created", &ProcessIdentity::created, read_json_u64),
       json_field("executable", &ProcessIdentity::executable, read_json_path)}};
  return record;
}

const JsonRecord<PayloadFile>& payload_file_record() {
  static const JsonRecord<PayloadFile> record{"struct PayloadFile",
                                              "struct PayloadFile with 3 elements",
                                              UnknownFields::refuse,
                                              {json_field("path", &PayloadFile::path, read_json_string),
                                               json_field("size", &PayloadFile::size, read_json_u64),
                                               json_field("sha256", &PayloadFile::sha256, read_json_string)}};
  return record;
}

// The files list is read element by element with read_payload_file, so an artifact's payload
// entries follow the strict rules of their own table.
const JsonRecord<Artifact>& artifact_record() {
  static const JsonRecord<Artifact> record{
      "struct Artifact",
      "struct Artifact with 5 elements",
      UnknownFields::refuse,
      {json_field("kind", &Artifact::kind, read_package_kind), json_field("url", &Artifact::url, read_json_string),
       json_field("size", &Artifact::size, read_json_u64), json_field("sha256", &Artifact::sha256, read_json_string),
       json_field("files", &Artifact::files, list_of(read_payload_file))}};
  return record;
}

// Nests two levels deep: artifacts go through read_artifact, which in turn reads their files. The
// order of entries is the order the array form is read in, so moving a line changes which value
// lands in which member for that form.
const JsonRecord<Manifest>& manifest_record() {
  static const JsonRecord<Manifest> record{
      "struct Manifest",
      "struct Manifest with 11 elements",
      UnknownFields::refuse,
      {json_field("schema", &Manifest::schema, read_json_u32),
       json_field("key_id", &Manifest::key_id, read_json_string),
       json_field("product", &Manifest::product, read_json_string),
       json_field("channel", &Manifest::channel, read_json_string),
       json_field("platform", &Manifest::platform, read_json_string),
       json_field("arch", &Manifest::arch, read_json_string),
       json_field("version", &Manifest::version, read_json_string),
       json_field("release_seq", &Manifest::release_seq, read_json_u64),
       json_field("min_windows_build", &Manifest::min_windows_build, read_json_u32),
       json_field("minimum_updater", &Manifest::minimum_updater, read_json_u32),
       json_field("artifacts", &Manifest::artifacts, list_of(read_artifact))}};
  return record;
}

// The entries fix keys and value types only. None of them compares the schema number or tests the
// id and token for their length and hex digits; is_job_id and is_job_token are separate checks.
// The keys and their order match what write_job produces.
const JsonRecord<Job>& job_record() {
  static const JsonRecord<Job> record{
      "struct Job",
      "struct Job with 11 elements",
      UnknownFields::refuse,
      {json_field("schema", &Job::schema, read_json_u32), json_field("id", &Job::id, read_json_string),
       json_field("token", &Job::token, read_json_string), json_field("created_at", &Job::created_at, read_json_u64),
       json_field("install_root", &Job::install_root, read_json_path),
       json_field("kind", &Job::kind, read_package_kind),
       json_field("source_version", &Job::source_version, read_json_string),
       json_field("receiver", &Job::receiver, read_process_identity),
       json_field("candidate_digest", &Job::candidate_digest, read_json_string),
       json_field("source_digest", &Job::source_digest, read_json_string),
       json_field("reopen_settings", &Job::reopen_settings, read_json_bool)}};
  return record;
}

// installer_exit and candidate_process are the two members that may hold no value, which
// write_journal writes as null. Keeping them optional separates "no exit code yet" from an exit
// code of 0.
const JsonRecord<Journal>& journal_record() {
  static const JsonRecord<Journal> record{
      "struct Journal",
      "struct Journal with 8 elements",
      UnknownFields::refuse,
      {json_field("schema", &Journal::schema, read_json_u32), json_field("job_id", &Journal::job_id, read_json_string),
       json_field("token", &Journal::token, read_json_string), json_field("phase", &Journal::phase, read_job_phase),
       json_field("mutated", &Journal::mutated, read_json_bool),
       json_field("message", &Journal::message, read_json_string),
       json_optional_field("installer_exit", &Journal::installer_exit, read_json_u32),
       json_optional_field("candidate_process", &Journal::candidate_process, read_process_identity)}};
  return record;
}

const JsonRecord<Ack>& ack_record() {
  static const JsonRecord<Ack> record{
      "struct Ack",
      "struct Ack with 7 elements",
      UnknownFields::refuse,
      {json_field("schema", &Ack::schema, read_json_u32), json_field("job_id", &Ack::job_id, read_json_string),
       json_field("token", &Ack::token, read_json_string), json_field("role", &Ack::role, read_json_string),
       json_field("version", &Ack::version, read_json_string),
       json_field("process", &Ack::process, read_process_identity),
       json_field("executable_sha256", &Ack::executable_sha256, read_json_string)}};
  return record;
}

const JsonRecord<PendingMarker>& pending_marker_record() {
  static const JsonRecord<PendingMarker> record{"struct PendingMarker",
                                                "struct PendingMarker with 3 elements",
                                                UnknownFields::refuse,
                                                {json_field("schema", &PendingMarker::schema, read_json_u32),
                                                 json_field("job_id", &PendingMarker::job_id, read_json_string),
                                                 json_field("token", &PendingMarker::token, read_json_string)}};
  return record;
}

// A record's names without its struct type, so that tables of different types can sit in one
// array. The field names are views, not copies of the text.
struct RecordInfo {
  std::string_view name;
  std::string_view array_name;
  std::vector<std::string_view> fields;
};

template <typename R> RecordInfo info_of(const JsonRecord<R>& record) {
  return {record.name, record.array_name, record.field_names()};
}

// The enum value is the index into this array, so the entries must stand in UpdateRecord's order:
// process_identity is declared last and is entry 7. A new record needs its enum value and its
// entry at the same position, and the array size raised.
const RecordInfo& info(UpdateRecord record) {
  static const std::array<RecordInfo, 8> infos = {info_of(payload_file_record()),   info_of(artifact_record()),
                                                  info_of(manifest_record()),       info_of(job_record()),
                                                  info_of(journal_record()),        info_of(ack_record()),
                                                  info_of(pending_marker_record()), info_of(process_identity_record())};
  return infos[static_cast<std::size_t>(record)];
}

} // namespace

std::string_view update_record_name(UpdateRecord record) { return info(record).name; }
std::string_view update_record_array_name(UpdateRecord record) { return info(record).array_name; }
std::span<const std::string_view> update_field_names(UpdateRecord record) { return info(record).fields; }

// Compares whole keys, case included, in table order. For the journal "phase" gives 3, after
// schema, job_id and token; "Phase" matches nothing and gets the message built from the full field
// list.
JsonRead<std::size_t> match_update_field(UpdateRecord record, std::string_view key) {
  const auto& fields = info(record).fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == key)
      return i;
  }
  return std::unexpected(unknown_field(key, fields));
}

// The cast needs no range check of its own because the index is a position in package_kind_names,
// which has one entry for each enum value.
JsonRead<PackageKind> read_package_kind(JsonReader& reader) {
  auto index = reader.read_variant(package_kind_names);
  if (!index)
    return std::unexpected(index.error());
  return static_cast<PackageKind>(*index);
}

JsonRead<JobPhase> read_job_phase(JsonReader& reader) {
  auto index = reader.read_variant(job_phase_names);
  if (!index)
    return std::unexpected(index.error());
  return static_cast<JobPhase>(*index);
}

JsonRead<ProcessIdentity> read_process_identity(JsonReader& reader) {
  return read_record(reader, process_identity_record());
}
JsonRead<PayloadFile> read_payload_file(JsonReader& reader) { return read_record(reader, payload_file_record()); }
JsonRead<Artifact> read_artifact(JsonReader& reader) { return read_record(reader, artifact_record()); }

// Wraps the plain reader, so a value that is present is held to the same table as a required
// process identity.
JsonRead<std::optional<ProcessIdentity>> read_optional_process_identity(JsonReader& reader) {
  return optional_of(read_process_identity)(reader);
}

JsonRead<std::optional<std::uint32_t>> read_optional_u32(JsonReader& reader) {
  return optional_of(read_json_u32)(reader);
}

Result<Manifest> parse_manifest(std::string_view bytes) { return parse_json(bytes, record_kind(manifest_record())); }
Result<Job> parse_job(std::string_view bytes) { return parse_json(bytes, record_kind(job_record())); }
Result<Journal> parse_journal(std::string_view bytes) { return parse_json(bytes, record_kind(journal_record())); }
Result<Ack> parse_ack(std::string_view bytes) { return parse_json(bytes, record_kind(ack_record())); }
Result<PendingMarker> parse_pending_marker(std::string_view bytes) {
  return parse_json(bytes, record_kind(pending_marker_record()));
}

} // namespace tessaline::update
