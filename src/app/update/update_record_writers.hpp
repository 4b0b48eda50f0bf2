#pragma once

#include <string>

#include "app/update/update_records.hpp"
#include "support/result.hpp"

namespace tessaline::update {

// Writers of the update state records: compact JSON, keys in declaration order, absent optional values as null.
// A path that is not valid UTF-8 cannot be written: "path contains invalid UTF-8 characters".
Result<std::string> write_process_identity(const ProcessIdentity& identity);
Result<std::string> write_job(const Job& job);
Result<std::string> write_journal(const Journal& journal);
Result<std::string> write_ack(const Ack& ack);
Result<std::string> write_pending_marker(const PendingMarker& marker);

} // namespace tessaline::update
