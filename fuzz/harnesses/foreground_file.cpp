// The stand-in desktop's description of the window in front (the file TESSALINE_FOREGROUND names), as every
// question about the foreground reads it: the window, its title, and the receiver's reading of it as the application
// in front. A described window has a handle, and the questions about it agree with its description.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/foreground_app.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/scratch_folder.hpp"
#include "platform/foreground_window.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& description_file() {
  static const fs::path file = [] {
    const fs::path folder = tessaline::fuzz::make_scratch_folder("foreground");
    ::setenv("TESSALINE_FOREGROUND", (folder / "foreground.json").c_str(), 1);
    return folder / "foreground.json";
  }();
  return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  {
    std::ofstream out(description_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto window = platform::foreground_window();
  // The receiver's reading of it: the application in front, and whether the settings window records a shortcut.
  if (auto app = shell::foreground_app(window, 4242))
    fuzz::require(window && window->process_id != 4242, "an application in front is another process's window");
  (void)shell::settings_recording_shortcut(window);
  if (!window)
    return 0;
  fuzz::require(window->window != 0, "a described window has a handle");
  fuzz::require(platform::window_title(window->window) == window->title, "the window's title is its description's");
  fuzz::require(!platform::window_title(window->window + 1), "no other window has a title");
  return 0;
}
