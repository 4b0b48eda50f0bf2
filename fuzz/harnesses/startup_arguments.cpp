// What a start of the receiver is handed from outside: its arguments (each message of the input is one), and the
// texts read as the multiplexer service's address, an update version and a Windows build number. A start is a
// successor's only when allowed and written exactly so; an address or version that is accepted prints back as it
// was written (an IPv6 address as the same address), and versions order as their release sequences do.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/update/startup_arguments.hpp"
#include "app/update/update_version.hpp"
#include "app/update/windows_build.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "transport/usb/service_address.hpp"
#include "transport/usb/usbmux_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  std::vector<std::string> argv{"tessaline-app.exe"};
  for (const fuzz::Bytes message : fuzz::split_messages({data, size}))
    argv.emplace_back(fuzz::text_of(message));
  const auto arguments = update::collect_startup_arguments(argv);
  fuzz::require(arguments.size() + 1 == argv.size(), "the arguments are those after the program's name");

  const auto refused = update::read_startup_request(arguments, false);
  fuzz::require(!refused || std::holds_alternative<update::OrdinaryStart>(*refused),
                "no successor start where none is allowed");
  if (auto request = update::read_startup_request(arguments, true)) {
    if (const auto* successor = std::get_if<update::SuccessorStart>(&*request))
      fuzz::require(arguments.size() == 4 && arguments[0] == "--update-job" && arguments[2] == "--update-token" &&
                        successor->job_id == arguments[1] && successor->token == arguments[3],
                    "a successor start is written exactly so");
    else
      fuzz::require(std::ranges::none_of(arguments, update::is_update_argument) &&
                        (arguments.empty() || arguments[0] != "--update-job"),
                    "an ordinary start carries no update argument");
  }

  std::optional<update::UpdateVersion> previous;
  for (const auto& text : arguments) {
    if (auto address = usb::parse_service_address(text)) {
      const std::string printed = usb::format_service_address(*address);
      if (!text.starts_with('['))
        fuzz::require(printed == text, "an accepted IPv4 service address prints as written");
      const auto again = usb::parse_service_address(printed);
      fuzz::require(again && *again == *address, "a printed service address reads back the same");
    }
    if (auto version = update::parse_update_version(text)) {
      fuzz::require(fmt::format("{}.{}.{}", version->major, version->minor, version->patch) == text,
                    "an accepted version prints as written");
      if (previous)
        fuzz::require((*previous < *version) == (previous->release_seq() < version->release_seq()),
                      "versions order as their release sequences");
      previous = *version;
    }
    (void)update::parse_windows_build(text);
  }
  return 0;
}
