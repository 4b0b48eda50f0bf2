#include "wireless/wireless_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tessaline::wireless {
namespace {

std::error_code os_error(int code) { return std::error_code(code, std::system_category()); }

// Wi-Fi's errors: a cancelled pairing and a network the system refuses to the receiver stay until the user changes
// something; everything else may pass by itself.
TEST(WirelessError, EachKindHasItsRetryKind) {
  using link::ErrorKind;
  struct Case {
    WirelessError error;
    ErrorKind kind;
    bool access_denied;
  };
  const Case cases[] = {
      {{WirelessErrorKind::Handshake, {}}, ErrorKind::retryable, false},
      {{WirelessErrorKind::Packet, {}}, ErrorKind::retryable, false},
      {{WirelessErrorKind::Exhausted, {}}, ErrorKind::retryable, false},
      {{WirelessErrorKind::Timeout, {}}, ErrorKind::retryable, false},
      {{WirelessErrorKind::Cancelled, {}}, ErrorKind::not_retryable, false},
      {{WirelessErrorKind::Trust, "file locked"}, ErrorKind::retryable, false},
      {{WirelessErrorKind::Random, "no entropy"}, ErrorKind::retryable, false},
      {WirelessError::io(os_error(ECONNREFUSED)), ErrorKind::retryable, false},
      {WirelessError::io(os_error(EACCES)), ErrorKind::not_retryable, true},
      {WirelessError::io(os_error(EPERM)), ErrorKind::not_retryable, true},
      // Only the socket's own refusal counts, not another error that happens to read the same.
      {{WirelessErrorKind::Trust, WirelessError::io(os_error(EACCES)).detail}, ErrorKind::retryable, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_kind_of(c.error), c.kind) << c.error.text();
    EXPECT_EQ(is_access_denied(c.error), c.access_denied) << c.error.text();
  }
}

} // namespace
} // namespace tessaline::wireless
