// The injection log's lines, one JSON object an input.
#include <charconv>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>

#include "platform/linux/desktop_recorder.hpp"

namespace tessaline::platform {
namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };

// A line is assembled on the stack from its fixed pieces and its numbers and appended in one piece: a pen sample's
// lines are written 240 times a second while someone draws. The longest line (a mouse input with every field at
// its widest) is 117 bytes, so the buffer cannot run out.
class LineBuilder {
public:
  template <std::size_t N> LineBuilder& text(const char (&piece)[N]) {
    std::memcpy(end_, piece, N - 1);
    end_ += N - 1;
    return *this;
  }
  template <typename Number> LineBuilder& number(Number value) {
    end_ = std::to_chars(end_, std::end(bytes_), value).ptr;
    return *this;
  }
  // `{"kind":"<kind>"`, the start of every line.
  template <std::size_t N> LineBuilder& open(const char (&kind)[N]) {
    return text(R"({"kind":")").text(kind).text("\"");
  }
  // `,"<name>":<value>`.
  template <std::size_t N, typename Number> LineBuilder& field(const char (&name)[N], Number value) {
    return text(",\"").text(name).text("\":").number(value);
  }
  LineBuilder& close() { return text("}"); }
  void append_to(std::string& out) const { out.append(bytes_, static_cast<std::size_t>(end_ - bytes_)); }

private:
  char bytes_[256];
  char* end_ = bytes_;
};

} // namespace

void append_injection_log_line(std::string& out, const InjectionRecord& record) {
  LineBuilder line;
  std::visit(
      Overloaded{
          [&](const PenFrame& f) {
            line.open("pen")
                .field("flags", f.pointer_flags)
                .field("x", f.x)
                .field("y", f.y)
                .field("pressure", f.pressure)
                .field("tiltX", f.tilt_x)
                .field("tiltY", f.tilt_y)
                .close();
          },
          [&](const MouseInput& m) {
            line.open("mouse")
                .field("flags", m.flags)
                .field("dx", m.dx)
                .field("dy", m.dy)
                .field("data", m.mouse_data)
                .field("extra", m.extra_info)
                .close();
          },
          [&](const KeyInput& k) {
            line.open("key")
                .field("vk", k.vk)
                .field("scan", k.scan)
                .field("flags", k.flags)
                .field("extra", k.extra_info)
                .close();
          },
          [&](const CursorRecord& c) { line.open("cursor").field("x", c.point.x).field("y", c.point.y).close(); },
      },
      record);
  line.append_to(out);
}

std::string injection_log_line(const InjectionRecord& record) {
  std::string line;
  append_injection_log_line(line, record);
  return line;
}

} // namespace tessaline::platform
