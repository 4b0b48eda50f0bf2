// Our messages against an independent implementation: dnspython parses the queries we write, and writes the
// real-shaped, compressed responses we read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "support/hex.hpp"
#include "wireless/discovery/mdns_query.hpp"
#include "wireless/discovery/mdns_response.hpp"
#include "wireless/discovery/service_type.hpp"

namespace tessaline::discovery {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The fixtures directory is a string macro that the build has to define.
const std::string script = std::string(TESSALINE_FIXTURES_DIR) + "/discovery/dnspython_messages.py";

// Runs the fixture script with the given arguments and returns its standard output. A failed
// start, a timeout or a non-zero exit comes back as an error, so the tests fail with a message
// instead of parsing partial output.
Result<std::string> run_script(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"/usr/bin/python3", script});
  auto child = platform::ChildProcess::start({std::move(arguments), {}, false, true, false});
  if (!child)
    return std::unexpected(child.error());
  // Output is drained before the wait: a child blocked on a full pipe would not exit.
  auto output = child->read_stdout_to_end(60s);
  const auto status = child->wait(60s);
  if (!output || !status)
    return fail("dnspython script did not finish");
  if (*status != 0)
    return fail("dnspython script failed with {} (is python3-dnspython installed?)", *status);
  return output;
}

// `text` is the name as dnspython prints it: a final dot for the root, and a space inside a label
// as the decimal escape \032. Upper case is expected to survive, so encoding must not fold it.
struct QueryCase {
  DnsName name;
  RecordType type;
  const char* text;
  const char* type_text;
};

TEST(DnspythonCrosscheck, ParsesTheQueriesWeWrite) {
  const std::vector<QueryCase> cases{
      {validate_service_type("_tessaline._udp").value(), RecordType::ptr, "_tessaline._udp.local.", "PTR"},
      {validate_service_type("_tessalinelab._udp").value(), RecordType::ptr, "_tessalinelab._udp.local.", "PTR"},
      {DnsName{{"Studio iPad", "_tessaline", "_udp", "local"}}, RecordType::txt,
       "Studio\\032iPad._tessaline._udp.local.", "TXT"},
      {DnsName{{"Studio iPad", "_tessaline", "_udp", "local"}}, RecordType::srv,
       "Studio\\032iPad._tessaline._udp.local.", "SRV"},
      {DnsName{{"studio-ipad", "local"}}, RecordType::a, "studio-ipad.local.", "A"},
      {DnsName{{"studio-ipad", "local"}}, RecordType::aaaa, "studio-ipad.local.", "AAAA"},
  };
  for (const auto& query_case : cases) {
    const auto query = encode_mdns_query(query_case.name, query_case.type);
    ASSERT_TRUE(query);
    const auto output = run_script({"query", hex_encode(*query)});
    ASSERT_TRUE(output) << output.error().message;
    const auto parsed = json::parse(*output);
    // The whole object is compared, so an additional or absent field fails as well as a wrong
    // value.
    EXPECT_EQ(parsed, (json{{"id", 0x5453},
                            {"flags", 0},
                            {"questions", 1},
                            {"answers", 0},
                            {"name", query_case.text},
                            {"type", query_case.type_text},
                            {"class", "IN"}}));
  }
}

// The cache in the form the script states its expectations in, each list sorted.
json cache_as_json(const RecordCache& cache) {
  // All four lists exist from the start, so a kind without entries compares as an empty list, not
  // as an absent key. Expiry times are left out and thus not checked here.
  json result = {{"ptr", json::array()}, {"srv", json::array()}, {"txt", json::array()}, {"addresses", json::array()}};
  for (const auto& [instance, expiry] : cache.ptr)
    result["ptr"].push_back(dns_name_text(instance));
  for (const auto& [instance, entry] : cache.srv)
    result["srv"].push_back({dns_name_text(instance), dns_name_text(entry.host), entry.port});
  // A TXT entry without a port gets null in that place, which keeps each row four elements long.
  for (const auto& [instance, entry] : cache.txt)
    result["txt"].push_back({dns_name_text(instance), hex_encode(entry.txt.id), entry.txt.model,
                             entry.txt.port ? json(*entry.txt.port) : json(nullptr)});
  for (const auto& [key, expiry] : cache.addresses)
    result["addresses"].push_back({dns_name_text(key.host), to_string(key.address)});
  // Rows are sorted here and in the expectation, so neither the cache's iteration order nor the
  // script's order matters.
  for (auto& [kind, list] : result.items())
    std::sort(list.begin(), list.end());
  return result;
}

TEST(DnspythonCrosscheck, ReadsTheResponsesItWrites) {
  const auto output = run_script({"responses"});
  ASSERT_TRUE(output) << output.error().message;
  const auto service = validate_service_type("_tessaline._udp").value();
  std::size_t cases = 0;
  std::size_t at = 0;
  // The script prints one JSON object per line. A last line without a newline is still read: find
  // gives npos, substr clips to the rest, and `at` is set to the size to end the loop.
  while (at < output->size()) {
    const auto end = output->find('\n', at);
    const auto line = output->substr(at, end - at);
    at = end == std::string::npos ? output->size() : end + 1;
    const auto entry = json::parse(line);
    auto expected = entry["expected"];
    for (auto& [kind, list] : expected.items())
      std::sort(list.begin(), list.end());
    const auto message = hex_decode(entry["message"].get<std::string>()).value();
    // A fresh cache for each message, so records of one case cannot satisfy another.
    RecordCache cache;
    ingest_mdns_response(cache, message, service, Instant{} + 100s);
    // Compared as indented text, so a failure shows which lines differ.
    EXPECT_EQ(cache_as_json(cache).dump(1), expected.dump(1)) << entry["name"];
    ++cases;
  }
  // Without this, empty output would pass with nothing compared.
  EXPECT_EQ(cases, 4u);
}

} // namespace
} // namespace tessaline::discovery
