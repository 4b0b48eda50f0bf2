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
  void append_to(std::string& out) const { out.append(bytes_, static_cast<std::size_t>(end_ - bytes_)); }

private:
  char bytes_[256];
  char* end_ = bytes_;
};

} // namespace

void append_injection_log_line(std::string& out, const InjectionRecord& record) {
  LineBuilder line;
  std::visit(Overloaded{
                 [&](const PenFrame& f) {
                   line.text(R"({"kind":"pen","flags":)")
                       .number(f.pointer_flags)
                       .text(R"(,"x":)")
                       .number(f.x)
                       .text(R"(,"y":)")
                       .number(f.y)
                       .text(R"(,"pressure":)")
                       .number(f.pressure)
                       .text(R"(,"tiltX":)")
                       .number(f.tilt_x)
                       .text(R"(,"tiltY":)")
                       .number(f.tilt_y)
                       .text("}");
                 },
                 [&](const MouseInput& m) {
                   line.text(R"({"kind":"mouse","flags":)")
                       .number(m.flags)
                       .text(R"(,"dx":)")
                       .number(m.dx)
                       .text(R"(,"dy":)")
                       .number(m.dy)
                       .text(R"(,"data":)")
                       .number(m.mouse_data)
                       .text(R"(,"extra":)")
                       .number(m.extra_info)
                       .text("}");
                 },
                 [&](const KeyInput& k) {
                   line.text(R"({"kind":"key","vk":)")
                       .number(k.vk)
                       .text(R"(,"scan":)")
                       .number(k.scan)
                       .text(R"(,"flags":)")
                       .number(k.flags)
                       .text(R"(,"extra":)")
                       .number(k.extra_info)
                       .text("}");
                 },
                 [&](const CursorRecord& c) {
                   line.text(R"({"kind":"cursor","x":)").number(c.point.x).text(R"(,"y":)").number(c.point.y).text("}");
                 },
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
