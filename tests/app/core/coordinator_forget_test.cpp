/*
 * Follows a ForgetDevice request from the control inbox through a running coordinator, then
 * compares the trust store, the config fake, the Bluetooth fake and the published status for two
 * saved iPads.
 */
#include <gtest/gtest.h>

#include "tests/app/core/coordinator_harness.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorRig;

// Forgetting the iPad the receiver would reconnect to: its trust goes, the Bluetooth selection and config.toml let
// go of it, and it is no longer the reconnect target. Forgetting another iPad leaves the choice alone.
TEST(CoordinatorForget, AForgottenIpadIsNoLongerTheRememberedTablet) {
  const std::string studio = "ble-id:bluetoothle#bluetoothle00:11:22:33:44:55-66:77:88:99:aa:bb";
  const std::string spare = "ble-id:bluetoothle#bluetoothle00:11:22:33:44:55-66:77:88:99:aa:cc";
  struct Case {
    std::string name;
    std::string forgotten;
    bool choice_cleared;
  };
  const Case cases[] = {{"the remembered iPad", studio, true}, {"another iPad", spare, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorRig rig;
    // Set before start(), which copies the config into the coordinator's inputs.
    rig.config.preferred_device_id = studio;
    rig.start();
    // Filled when the Bluetooth factory is called, so peers can be saved only from here on.
    ASSERT_TRUE(rig.trust_given);
    std::uint8_t first_byte = 1;
    for (const std::string& endpoint : {studio, spare}) {
      protocol::StoredPeer peer;
      peer.peer_id[0] = first_byte++;
      peer.name = "iPad";
      peer.endpoint = endpoint;
      ASSERT_TRUE(rig.trust_given->store->save_peer(peer));
    }
    {
      // The inbox fake locks this same mutex when polled, so the scope must end before time
      // advances.
      std::lock_guard hold(rig.inbox_requests->mutex);
      rig.inbox_requests->waiting.push_back(
          records::ControlRequest{records::RequestTime{}, records::command::ForgetDevice{c.forgotten}});
    }
    // Lets the coordinator's timed inbox poll come round and act on the request.
    rig.advance(500ms);

    auto peers = rig.trust_given->store->peers();
    ASSERT_TRUE(peers);
    ASSERT_EQ(peers->size(), 1u);
    EXPECT_NE(peers->front().endpoint, c.forgotten);
    {
      std::lock_guard hold(rig.forgotten_tablets->mutex);
      EXPECT_EQ(rig.forgotten_tablets->ids, std::vector<std::string>{c.forgotten});
    }
    EXPECT_EQ(rig.timeline->index_of("bluetooth clear selection") != -1, c.choice_cleared);
    // Forgetting the spare must leave the target equal to studio; an empty target compares
    // unequal, which is what forgetting studio expects.
    EXPECT_EQ(rig.status_copy().reconnect_target == std::optional<std::string>(studio), !c.choice_cleared);
    ASSERT_TRUE(rig.shut_down());
  }
}

} // namespace
} // namespace tessaline::core
