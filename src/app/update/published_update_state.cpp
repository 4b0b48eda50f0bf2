/*
 * Writes the update state as one line of JSON, choosing the shape by the variant's active
 * alternative.
 */
#include "app/update/published_update_state.hpp"

#include <nlohmann/json.hpp>

#include "support/overloaded.hpp"

namespace tessaline::update {

std::string serialize_published_update_state(const PublishedUpdateState& state) {
  using nlohmann::ordered_json;
  // ordered_json keeps keys in insertion order; the plain json type would sort them and put
  // "download_url" before "version". Both lambdas must return this same type for std::visit.
  const ordered_json record = std::visit(
      Overloaded{
          [](const PublishedUpdateState::Current& current) {
            return ordered_json{{"Current", ordered_json{{"checked_at_unix_secs", current.checked_at_unix_secs}}}};
          },
          [](const PublishedUpdateState::Available& available) {
            return ordered_json{
                {"Available", ordered_json{{"checked_at_unix_secs", available.checked_at_unix_secs},
                                           {"update", ordered_json{{"version", available.update.version},
                                                                   {"download_url", available.update.download_url}}}}}};
          }},
      state.state);
  return record.dump();
}

} // namespace tessaline::update
