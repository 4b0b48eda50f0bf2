#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/update/update_records.hpp"
#include "support/result.hpp"
#include "support/strict_json_reader.hpp"

namespace tessaline::update {

// Readers of the update records. Each takes a whole document, refuses unknown and missing fields, accepts the
// object form in any member order and the array form in field order, and fails with one message that ends in
// " at line L column C". No partial record is ever returned.
Result<Manifest> parse_manifest(std::string_view bytes);
Result<Job> parse_job(std::string_view bytes);
Result<Journal> parse_journal(std::string_view bytes);
Result<Ack> parse_ack(std::string_view bytes);
Result<PendingMarker> parse_pending_marker(std::string_view bytes);

enum class UpdateRecord { payload_file, artifact, manifest, job, journal, ack, pending_marker, process_identity };

// "struct Job" and "struct Job with 11 elements".
std::string_view update_record_name(UpdateRecord record);
std::string_view update_record_array_name(UpdateRecord record);
// Field names in declaration order.
std::span<const std::string_view> update_field_names(UpdateRecord record);
// Position of the field with exactly that name, or the unknown-field message listing all the record's fields.
JsonRead<std::size_t> match_update_field(UpdateRecord record, std::string_view key);

// Value readers the records are built from; the cursor stands at the value.
JsonRead<PackageKind> read_package_kind(JsonReader& reader);
JsonRead<JobPhase> read_job_phase(JsonReader& reader);
JsonRead<ProcessIdentity> read_process_identity(JsonReader& reader);
JsonRead<PayloadFile> read_payload_file(JsonReader& reader);
JsonRead<Artifact> read_artifact(JsonReader& reader);
// `null` is absent; a word that starts like null and breaks off fails with "expected ident".
JsonRead<std::optional<ProcessIdentity>> read_optional_process_identity(JsonReader& reader);
JsonRead<std::optional<std::uint32_t>> read_optional_u32(JsonReader& reader);

} // namespace tessaline::update
