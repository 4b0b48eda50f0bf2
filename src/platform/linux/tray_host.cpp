#include "platform/tray_host.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include <nlohmann/json.hpp>

#include "platform/linux/poll_timeout.hpp"
#include "platform/linux/system_error.hpp"
#include "platform/linux/termination_signal_pipe.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/linux/window_socket.hpp"
#include "platform/termination_signals.hpp"
#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"

namespace tessaline::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A request longer than this is no tray request: the client is dropped.
constexpr std::size_t request_limit = 4096;

Result<std::filesystem::path> tray_socket_path() {
  auto folder = runtime_directory();
  if (!folder)
    return std::unexpected(folder.error());
  return *folder / "tray.sock";
}

int remaining_ms(SteadyClock::time_point deadline) {
  return linux_poll::poll_timeout_ms(deadline - SteadyClock::now(), 60'000);
}

using Socket = linux_os::UniqueFd;
using linux_os::bind_unix_socket;
using linux_os::send_line;

std::string_view kind_name(TrayItemKind kind) {
  switch (kind) {
  case TrayItemKind::Plain:
    return "plain";
  case TrayItemKind::Check:
    return "check";
  case TrayItemKind::Submenu:
    return "submenu";
  case TrayItemKind::Separator:
    return "separator";
  }
  return "plain";
}

nlohmann::ordered_json dump_items(const std::vector<TrayMenuItem>& items) {
  nlohmann::ordered_json menu = nlohmann::ordered_json::array();
  for (const auto& item : items) {
    nlohmann::ordered_json entry{{"kind", kind_name(item.kind)}, {"id", item.id},           {"text", item.text},
                                 {"checked", item.checked},      {"enabled", item.enabled}, {"visible", item.visible}};
    if (item.kind == TrayItemKind::Submenu)
      entry["children"] = dump_items(item.children);
    menu.push_back(std::move(entry));
  }
  return menu;
}

std::string dump_view(const TrayView& view, const std::optional<TrayIconImage>& icon) {
  nlohmann::ordered_json dump{{"tooltip", view.tooltip}, {"menu", dump_items(view.menu)}};
  // The picture itself is too large for a line: its size and digest say which one is shown.
  if (icon) {
    dump["icon"] = {{"width", icon->width},
                    {"height", icon->height},
                    {"bytes", icon->rgba.size()},
                    {"sha256", hex_encode(crypto::sha256(icon->rgba))}};
  }
  return dump.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The item a user could choose now: a shown, enabled plain or check item whose submenus are shown and enabled.
TrayMenuItem* choosable_item(std::vector<TrayMenuItem>& items, std::string_view id) {
  for (auto& item : items) {
    if (!item.visible || !item.enabled)
      continue;
    if (item.kind == TrayItemKind::Submenu) {
      if (auto* child = choosable_item(item.children, id))
        return child;
    } else if (item.kind != TrayItemKind::Separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

using Client = linux_os::LineClient;

class HeadlessTray final : public TrayHost {
public:
  HeadlessTray(std::filesystem::path tray_path, Socket tray, std::filesystem::path window_path, Socket window)
      : tray_path_(std::move(tray_path)), window_path_(std::move(window_path)), tray_(std::move(tray)),
        window_(std::move(window)) {}

  ~HeadlessTray() override {
    ::unlink(tray_path_.c_str());
    ::unlink(window_path_.c_str());
  }

  void show(TrayView view) override { view_ = std::move(view); }
  const TrayView& view() const override { return view_; }

  Result<void> set_icon(TrayIconImage image) override {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
      return fail("{} bytes are no {}×{} RGBA picture", image.rgba.size(), image.width, image.height);
    icon_ = std::move(image);
    return {};
  }

  Result<TrayEvent> wait(std::chrono::milliseconds limit) override {
    const auto deadline = SteadyClock::now() + limit;
    for (;;) {
      if (take_termination_request())
        return TrayQuitRequest{};
      if (!pending_.empty()) {
        TrayEvent event = std::move(pending_.front());
        pending_.pop_front();
        return event;
      }
      std::vector<pollfd> entries;
      entries.push_back({linux_os::termination_signal_fd(), POLLIN, 0});
      entries.push_back({window_.get(), POLLIN, 0});
      entries.push_back({tray_.get(), POLLIN, 0});
      for (const auto& client : clients_)
        entries.push_back({client.socket.get(), POLLIN, 0});
      const int ready = ::poll(entries.data(), entries.size(), remaining_ms(deadline));
      if (ready < 0 && errno != EINTR)
        return linux_os::system_failure(errno);
      if (ready <= 0) {
        if (SteadyClock::now() >= deadline)
          return TrayIdle{};
        continue;
      }
      if (entries[1].revents & POLLIN) {
        if (auto message = read_window_message())
          return *message;
      }
      if (entries[2].revents & POLLIN)
        accept_client();
      for (std::size_t index = 3; index < entries.size(); ++index) {
        if (entries[index].revents != 0)
          serve_client(entries[index].fd);
      }
      std::erase_if(clients_, [](const Client& client) { return client.socket.get() < 0; });
    }
  }

private:
  std::optional<WindowMessage> read_window_message() {
    std::array<unsigned char, linux_os::window_message_size + 1> bytes{};
    const auto size = ::recv(window_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
    // A datagram of any other size is not a window message: dropped, as Windows drops nothing it never got.
    if (size != static_cast<ssize_t>(linux_os::window_message_size))
      return std::nullopt;
    return linux_os::decode_window_message(
        std::span<const unsigned char, linux_os::window_message_size>(bytes.data(), linux_os::window_message_size));
  }

  void accept_client() {
    const int fd = ::accept4(tray_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0)
      clients_.push_back(Client{Socket(fd), {}});
  }

  void serve_client(int fd) {
    auto client =
        std::find_if(clients_.begin(), clients_.end(), [fd](const Client& c) { return c.socket.get() == fd; });
    if (client == clients_.end())
      return;
    const auto read = linux_os::read_client_lines(*client, request_limit);
    for (const auto& line : read.lines)
      send_line(fd, answer(line));
    if (read.drop)
      client->socket.reset();
  }

  std::string answer(std::string_view line) {
    if (line == "dump")
      return dump_view(view_, icon_);
    if (line == "left-click") {
      pending_.push_back(TrayIconClick{});
      return "ok";
    }
    constexpr std::string_view click = "click ";
    if (line.starts_with(click)) {
      const std::string id(line.substr(click.size()));
      auto* item = id.empty() ? nullptr : choosable_item(view_.menu, id);
      if (item == nullptr)
        return "error: no enabled menu entry " + id;
      // As a system menu does, a chosen check item turns its own mark over; the loop then sets the marks it means.
      if (item->kind == TrayItemKind::Check)
        item->checked = !item->checked;
      pending_.push_back(TrayClick{id});
      return "ok";
    }
    return "error: unknown request";
  }

  std::filesystem::path tray_path_;
  std::filesystem::path window_path_;
  Socket tray_;
  Socket window_;
  std::vector<Client> clients_;
  std::deque<TrayEvent> pending_;
  TrayView view_;
  std::optional<TrayIconImage> icon_;
};

} // namespace

Result<std::unique_ptr<TrayHost>> create_tray_host(std::string_view listener_class) {
  // Without captured signals a SIGTERM would end the process in the middle of the loop.
  TRY_VOID(capture_termination_signals());
  auto window_path = linux_os::window_socket_path(listener_class);
  if (!window_path)
    return std::unexpected(window_path.error());
  auto tray_path = tray_socket_path();
  if (!tray_path)
    return std::unexpected(tray_path.error());
  auto window = bind_unix_socket(*window_path, SOCK_DGRAM, "window");
  if (!window)
    return std::unexpected(window.error());
  auto tray = bind_unix_socket(*tray_path, SOCK_STREAM, "tray socket");
  if (!tray) {
    ::unlink(window_path->c_str());
    return std::unexpected(tray.error());
  }
  return std::make_unique<HeadlessTray>(std::move(*tray_path), std::move(*tray), std::move(*window_path),
                                        std::move(*window));
}

Result<std::string> ask_tray(std::string_view request, std::chrono::milliseconds limit) {
  auto path = tray_socket_path();
  if (!path)
    return std::unexpected(path.error());
  return linux_os::ask_line(*path, request, limit, "tray");
}

} // namespace tessaline::platform
