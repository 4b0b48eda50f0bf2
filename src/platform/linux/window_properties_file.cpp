#include "platform/linux/window_properties_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/runtime_directory.hpp"

namespace tessaline::platform::linux_os {
namespace {

constexpr std::string_view properties_suffix = ".props";

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace

void publish_window_properties(std::string_view window_class, std::uint64_t window,
                               const std::vector<std::string>& properties) {
  auto path = named_object_path(window_class, properties_suffix);
  if (!path)
    return;
  const std::string bytes = nlohmann::json{{"pid", ::getpid()}, {"window", window}, {"properties", properties}}.dump();
  // Written beside the file and renamed over it.
  const auto temporary = path->string() + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  const bool written = write_whole(fd, bytes);
  ::close(fd);
  if (!written || std::rename(temporary.c_str(), path->c_str()) != 0)
    ::unlink(temporary.c_str());
}

void remove_window_properties(std::string_view window_class) {
  if (auto path = named_object_path(window_class, properties_suffix))
    ::unlink(path->c_str());
}

std::vector<std::string> published_window_properties(std::string_view window_class, std::uint32_t process_id) {
  std::vector<std::string> properties;
  // Without the folder no window published anything; asking must not make it.
  if (process_id == 0 || !existing_runtime_directory())
    return properties;
  auto path = named_object_path(window_class, properties_suffix);
  if (!path)
    return properties;
  std::ifstream in(*path, std::ios::binary);
  if (!in)
    return properties;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return read_published_properties(text, process_id);
}

std::vector<std::string> read_published_properties(std::string_view text, std::uint32_t process_id) {
  std::vector<std::string> properties;
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || process_id == 0)
    return properties;
  const auto pid = document.find("pid");
  if (pid == document.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() != process_id)
    return properties;
  if (auto names = document.find("properties"); names != document.end() && names->is_array())
    for (const auto& name : *names)
      if (name.is_string())
        properties.push_back(name.get<std::string>());
  return properties;
}

} // namespace tessaline::platform::linux_os
