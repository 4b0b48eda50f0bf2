/*
 * Builds each state record as an ordered JSON object and dumps it to one compact line. Keys appear
 * in the order they are assigned, so the order of the statements is the order in the file and
 * follows the tables the readers use. TRY leaves a writer at the first text that is not valid
 * UTF-8, before anything is dumped, so a caller gets a whole document or an error.
 */
#include "app/update/update_record_writers.hpp"

#include <nlohmann/json.hpp>

#include "support/utf8.hpp"

namespace tessaline::update {
namespace {

using Json = nlohmann::ordered_json;

// Every text is checked before it goes into the document, so dumping never meets bytes it would refuse.
Result<std::string> utf8_text(const std::string& text) {
  if (!is_valid_utf8(text))
    return fail("path contains invalid UTF-8 characters");
  return text;
}

// Returns the object rather than text, so that the job, journal and acknowledgement can nest it;
// dumped text would be embedded as a quoted string.
Result<Json> identity_json(const ProcessIdentity& identity) {
  Json out = Json::object();
  out["pid"] = identity.pid;
  out["created"] = identity.created;
  out["executable"] = TRY(utf8_text(identity.executable.string()));
  return out;
}

Result<std::string> dump(const Json& json) { return json.dump(); }

} // namespace

Result<std::string> write_process_identity(const ProcessIdentity& identity) {
  return dump(TRY(identity_json(identity)));
}

// A key added here must also be added to job_record, which refuses unknown fields; otherwise
// parse_job rejects the files this writes.
Result<std::string> write_job(const Job& job) {
  Json out = Json::object();
  out["schema"] = job.schema;
  out["id"] = TRY(utf8_text(job.id));
  out["token"] = TRY(utf8_text(job.token));
  out["created_at"] = job.created_at;
  out["install_root"] = TRY(utf8_text(job.install_root.string()));
  out["kind"] = package_kind_name(job.kind);
  out["source_version"] = TRY(utf8_text(job.source_version));
  out["receiver"] = TRY(identity_json(job.receiver));
  out["candidate_digest"] = TRY(utf8_text(job.candidate_digest));
  out["source_digest"] = TRY(utf8_text(job.source_digest));
  out["reopen_settings"] = job.reopen_settings;
  return dump(out);
}

Result<std::string> write_journal(const Journal& journal) {
  Json out = Json::object();
  out["schema"] = journal.schema;
  out["job_id"] = TRY(utf8_text(journal.job_id));
  out["token"] = TRY(utf8_text(journal.token));
  out["phase"] = job_phase_name(journal.phase);
  out["mutated"] = journal.mutated;
  out["message"] = TRY(utf8_text(journal.message));
  // Tests whether a value is present, not whether it is zero: exit code 0 is written as 0, and
  // only an absent one as null.
  out["installer_exit"] = journal.installer_exit ? Json(*journal.installer_exit) : Json(nullptr);
  // The identity is converted only when there is one, so an absent process cannot fail the write.
  out["candidate_process"] = journal.candidate_process ? TRY(identity_json(*journal.candidate_process)) : Json(nullptr);
  return dump(out);
}

Result<std::string> write_ack(const Ack& ack) {
  Json out = Json::object();
  out["schema"] = ack.schema;
  out["job_id"] = TRY(utf8_text(ack.job_id));
  out["token"] = TRY(utf8_text(ack.token));
  out["role"] = TRY(utf8_text(ack.role));
  out["version"] = TRY(utf8_text(ack.version));
  out["process"] = TRY(identity_json(ack.process));
  out["executable_sha256"] = TRY(utf8_text(ack.executable_sha256));
  return dump(out);
}

Result<std::string> write_pending_marker(const PendingMarker& marker) {
  Json out = Json::object();
  out["schema"] = marker.schema;
  out["job_id"] = TRY(utf8_text(marker.job_id));
  out["token"] = TRY(utf8_text(marker.token));
  return dump(out);
}

} // namespace tessaline::update
