// Requests the settings program leaves in the control inbox, through the inbox's whole file handling in a scratch
// data folder: the input is written as one request file and taken; a request that was taken is written again the
// way the settings program writes it and taken once more, and must come back equal and print the same. Every file
// is taken at most once: afterwards the inbox is empty, and nothing is left claimed.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/records/control_request.hpp"
#include "app/shell/control_inbox.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/scratch_folder.hpp"
#include "support/clock.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaline;

const fs::path& data_folder() {
  static const fs::path folder = fuzz::make_scratch_folder("inbox");
  return folder;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Nothing is left waiting or claimed: what was taken is gone, what could not be read is set aside.
bool nothing_pending() {
  for (const auto& entry : fs::recursive_directory_iterator(data_folder())) {
    const auto extension = entry.path().extension();
    if (extension == ".json" || extension == ".processing")
      return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  const fs::path& folder = data_folder();
  fs::remove_all(folder / "control");
  fs::remove(folder / "control.json");
  fs::create_directories(folder / "control");

  ManualClock clock(1'700'000'000'000);
  shell::ControlInbox inbox(clock, folder);
  write_file(folder / "control" / records::control_request_file_name(1'700'000'000'000, 4242, 1),
             fuzz::text_of({data, size}));
  const auto first = inbox.poll_control_inbox();
  fuzz::require(nothing_pending(), "a request file is taken or set aside");
  const auto empty = inbox.poll_control_inbox();
  fuzz::require(empty && !*empty, "a request is taken once");
  if (!first || !*first)
    return 0;

  const std::string written = records::serialize_command_envelope(**first);
  write_file(folder / "control.json", written);
  const auto second = inbox.poll_control_inbox();
  fuzz::require(second && *second && **second == **first, "a request written again reads back equal");
  fuzz::require(records::serialize_command_envelope(**second) == written, "a request read back prints the same");
  fuzz::require(nothing_pending(), "a request file is taken or set aside");
  return 0;
}
