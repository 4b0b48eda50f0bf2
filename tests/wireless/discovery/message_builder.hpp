#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::discovery::testing {

// Writes DNS message bytes by hand, so tests can build the malformed shapes no library would write.
class MessageBuilder {
public:
  MessageBuilder& u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  MessageBuilder& u16(std::uint16_t value) { return u8(static_cast<std::uint8_t>(value >> 8)).u8(value & 0xff); }
  MessageBuilder& u32(std::uint32_t value) { return u16(static_cast<std::uint16_t>(value >> 16)).u16(value & 0xffff); }
  MessageBuilder& raw(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  MessageBuilder& raw(std::initializer_list<std::uint8_t> values) {
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
  }
  // Labels, then the final zero.
  MessageBuilder& name(std::initializer_list<std::string_view> labels) {
    for (auto label : labels)
      u8(static_cast<std::uint8_t>(label.size())).raw(label);
    return u8(0);
  }
  // Labels, then a pointer to `target` instead of the final zero.
  MessageBuilder& name_then_pointer(std::initializer_list<std::string_view> labels, std::size_t target) {
    for (auto label : labels)
      u8(static_cast<std::uint8_t>(label.size())).raw(label);
    return pointer(target);
  }
  MessageBuilder& pointer(std::size_t target) {
    return u8(static_cast<std::uint8_t>(0xc0 | (target >> 8))).u8(target & 0xff);
  }
  MessageBuilder& header(std::uint16_t id, std::uint16_t flags, std::uint16_t questions, std::uint16_t answers,
                         std::uint16_t authorities = 0, std::uint16_t additionals = 0) {
    return u16(id).u16(flags).u16(questions).u16(answers).u16(authorities).u16(additionals);
  }
  // Type, class, TTL and the data with its length.
  MessageBuilder& record_tail(std::uint16_t type, std::uint16_t record_class, std::uint32_t ttl,
                              const std::vector<std::uint8_t>& data) {
    u16(type).u16(record_class).u32(ttl).u16(static_cast<std::uint16_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
  std::vector<std::uint8_t> bytes_;
};

// The bytes of a name in wire form without compression.
inline std::vector<std::uint8_t> wire_name(std::initializer_list<std::string_view> labels) {
  return MessageBuilder().name(labels).bytes();
}

} // namespace tessaline::discovery::testing
