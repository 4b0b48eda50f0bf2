#include "transport/core/transport_error.hpp"

#include <gtest/gtest.h>

#include "transport/protocol/hello_message.hpp"

namespace tessaline::transport {
namespace {

TEST(TransportError, DisplayAndDebugTexts) {
  const std::uint8_t short_hello[15] = {};
  auto truncated = protocol::decode_hello(short_hello);
  ASSERT_FALSE(truncated);
  using E = TransportError;
  struct Case {
    TransportError error;
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {{E::Io{std::make_error_code(std::errc::connection_reset)}},
       "io: Connection reset by peer",
       "Io(\"Connection reset by peer\")"},
      {{E::Protocol{truncated.error()}},
       "protocol: frame truncated: expected at least 16 bytes, got 15",
       "Protocol(Truncated { expected: 16, got: 15 })"},
      {{E::Json{"expected value at line 1 column 1"}},
       "json: expected value at line 1 column 1",
       "Json(\"expected value at line 1 column 1\")"},
      {{E::UsbMux{"no device"}}, "USB: no device", "UsbMux(\"no device\")"},
      {{E::UsbMuxConnect{3}}, "USB tunnel rejected with result 3", "UsbMuxConnect(3)"},
      {{E::UsbHandshake{"bad hello"}}, "USB handshake: bad hello", "UsbHandshake(\"bad hello\")"},
      {{E::UsbVersion{"2 wanted"}}, "USB version: 2 wanted", "UsbVersion(\"2 wanted\")"},
      {{E::Trust{"lock poisoned"}}, "trust store: lock poisoned", "Trust(\"lock poisoned\")"},
      {{E::BluetoothTrustRejected{}},
       "The iPad no longer trusts this Windows PC. Pair again.",
       "BluetoothTrustRejected"},
      {{E::BluetoothPairingCancelled{}}, "Bluetooth pairing was cancelled", "BluetoothPairingCancelled"},
      {{E::BluetoothWorkerCapacity{}},
       "Bluetooth is still closing previous connections. Wait a moment, then try again.",
       "BluetoothWorkerCapacity"},
      {E::other("event sink not registered"), "event sink not registered", "Other(\"event sink not registered\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    EXPECT_EQ(c.error.to_error().message, c.text);
  }
  EXPECT_EQ(cases[11].error.variant.index(), 11u);
}

// The cable's and Bluetooth's errors: what the iPad refused (its trust, the pairing, the protocol version) stays
// until someone changes something; everything else may pass by itself.
TEST(TransportError, EachVariantHasItsKind) {
  using E = TransportError;
  using link::ErrorKind;
  const std::pair<TransportError, ErrorKind> cases[] = {
      {{E::Io{std::make_error_code(std::errc::connection_reset)}}, ErrorKind::retryable},
      {{E::Protocol{protocol::FrameError{}}}, ErrorKind::retryable},
      {{E::Json{"expected value"}}, ErrorKind::retryable},
      {{E::UsbMux{"no device"}}, ErrorKind::retryable},
      {{E::UsbMuxConnect{3}}, ErrorKind::retryable},
      {{E::UsbHandshake{"bad hello"}}, ErrorKind::retryable},
      {{E::UsbVersion{"2 wanted"}}, ErrorKind::not_retryable},
      {{E::Trust{"lock poisoned"}}, ErrorKind::retryable},
      {{E::BluetoothTrustRejected{}}, ErrorKind::not_retryable},
      {{E::BluetoothPairingCancelled{}}, ErrorKind::not_retryable},
      {{E::BluetoothWorkerCapacity{}}, ErrorKind::retryable},
      {E::other("the iPad went away"), ErrorKind::retryable},
  };
  static_assert(std::size(cases) == std::variant_size_v<decltype(E::variant)>, "a row for every variant");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [error, kind] = cases[i];
    EXPECT_EQ(error.variant.index(), i);
    EXPECT_EQ(error_kind_of(error), kind) << error.debug_string();
  }
}

} // namespace
} // namespace tessaline::transport
