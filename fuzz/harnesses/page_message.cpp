// A web message of the settings page, read by the page host's rules, and the event text built back from its
// payload.
#include "app/settings/page_host/page_guards.hpp"
#include "app/settings/page_host/page_messages.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "support/overloaded.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = tessaline::fuzz::text_of({data, size});
  constexpr std::string_view page = "https://tessaline-settings.invalid/index.html";
  if (auto event = tessaline::settings::receive_web_message(page, page, text))
    if (auto* message = std::get_if<tessaline::settings::PageMessageEvent>(&*event))
      (void)tessaline::settings::page_event_text(message->message.action, message->message.payload);
  (void)tessaline::settings::read_window_message(text);
  return 0;
}
