#include "transport/ble/wait_or_wake.hpp"

namespace tessaline::ble::detail {

bool wake_first() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return (generator() & 1U) != 0;
}

} // namespace tessaline::ble::detail
