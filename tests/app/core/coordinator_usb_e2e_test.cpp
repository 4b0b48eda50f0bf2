// The receiver's coordinator with the real cable transport, against the simulated multiplexer service and the
// simulated iPad over loopback, all in this process. Strokes are read back from the recording desktop's injection
// log, as a user's desktop would receive them.
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "injector/pen_arithmetic.hpp"
#include "tests/app/core/coordinator_harness.hpp"
#include "tests/support/log_capture.hpp"
#include "tools/ipad-sim/pen_record.hpp"
#include "tools/ipad-sim/usb_sim_server.hpp"
#include "tools/usbmux-sim/usbmux_sim_server.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using protocol::EventType;
using testing::CoordinatorRig;

constexpr float stroke_force = 0.6F;
constexpr float stroke_altitude = 0.9F;
constexpr float stroke_azimuth = 1.3F;

ipad_sim::PenRecord record(EventType type, float x, float y, float force, std::uint32_t tick) {
  ipad_sim::PenRecord r;
  r.type = type;
  r.flags = ipad_sim::pencil_touch_kind;
  r.x = x;
  r.y = y;
  r.force = force;
  r.altitude = stroke_altitude;
  r.azimuth = stroke_azimuth;
  r.tick = tick;
  return r;
}

std::vector<nlohmann::json> pen_lines(const std::filesystem::path& log) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_discarded() && json.value("kind", "") == "pen")
      lines.push_back(std::move(json));
  }
  return lines;
}

bool has(const nlohmann::json& line, std::uint32_t flag) { return (line.at("flags").get<std::uint32_t>() & flag) != 0; }

TEST(CoordinatorOverUsb, StrokeLandsAtTheMappedPixelAndADisplayChangeLiftsThePenFirst) {
  ::tessaline::testing::LogCapture log;
  // The iPad draws: hover, touch down at the centre and move a little, then keeps the pen down.
  ipad_sim::SimConfig config;
  config.script = {
      ipad_sim::step::Events{{record(EventType::HoverEnter, 0.5F, 0.5F, 0.0F, 1),
                              record(EventType::TipDown, 0.5F, 0.5F, stroke_force, 2),
                              record(EventType::Move, 0.5F, 0.5F, stroke_force, 3)}},
      ipad_sim::step::Wait{60s},
  };

  asio::io_context sim_io;
  auto recorder = std::make_shared<ipad_sim::SimRecorder>();
  ipad_sim::UsbIpadSimServer ipad(sim_io.get_executor(), config, recorder);
  auto ipad_address = ipad.listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ASSERT_TRUE(ipad_address) << ipad_address.error().message;
  usbmux_sim::UsbMuxSimServer mux(sim_io.get_executor());
  auto service = mux.listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ASSERT_TRUE(service) << service.error().message;
  mux.plug(usbmux_sim::SimDevice{7, "SERIAL-7", "USB", *ipad_address});
  auto sim_work = asio::make_work_guard(sim_io);
  std::thread sim_thread([&] { sim_io.run(); });
  // However the test ends, the simulator is stopped on its own thread before its servers go away. The script's
  // long wait would keep it busy, so its runtime is stopped outright once the servers are closed.
  struct StopSimulator {
    ~StopSimulator() {
      asio::post(io, [this] {
        mux.stop();
        ipad.stop();
        io.stop();
      });
      thread.join();
    }
    asio::io_context& io;
    usbmux_sim::UsbMuxSimServer& mux;
    ipad_sim::UsbIpadSimServer& ipad;
    std::thread& thread;
  } stop_simulator{sim_io, mux, ipad, sim_thread};

  CoordinatorRig rig;
  rig.real_time = true; // real sockets to the simulator
  rig.multiplexer_address = "127.0.0.1:" + std::to_string(service->port());
  const auto inject_log = rig.scratch.path() / "inject.log";
  platform::DesktopOptions options;
  options.inject_log = inject_log;
  rig.desktop = std::make_shared<platform::Desktop>(options);
  rig.use_transport_factory(startup::usb_transport_factory());
  rig.start();

  // The stroke lands at the centre of the 1920x1080 display with the planner's pressure and tilt.
  ASSERT_TRUE(CoordinatorRig::eventually(
      [&] {
        const auto lines = pen_lines(inject_log);
        return std::any_of(lines.begin(), lines.end(),
                           [](const auto& l) { return has(l, platform::POINTER_FLAG_DOWN); });
      },
      15s))
      << "no pen-down reached the desktop; log:\n"
      << fmt::format("{}", fmt::join(log.lines(), "\n")) << "\ndesktop records: " << rig.desktop->records().size()
      << "\nsimulator:\n"
      << [&] {
           std::string entries;
           for (const auto& entry : recorder->entries())
             entries += entry.dump() + "\n";
           return entries;
         }();
  const auto lines = pen_lines(inject_log);
  const auto down =
      *std::find_if(lines.begin(), lines.end(), [](const auto& l) { return has(l, platform::POINTER_FLAG_DOWN); });
  EXPECT_EQ(down.at("x"), 960);
  EXPECT_EQ(down.at("y"), 540);
  // The wire carries the angles in half precision; the planner works on what arrived.
  const float altitude = protocol::widen_half(ipad_sim::narrow_half(stroke_altitude));
  const float azimuth = protocol::widen_half(ipad_sim::narrow_half(stroke_azimuth));
  EXPECT_EQ(down.at("pressure"), injector::pressure_units(injector::pen_pressure(stroke_force, 1.0F)));
  const auto tilt = injector::pen_tilt(altitude, azimuth);
  EXPECT_EQ(down.at("tiltX"), tilt.x);
  EXPECT_EQ(down.at("tiltY"), tilt.y);

  const auto status = rig.status_copy();
  EXPECT_TRUE(status.connected);
  EXPECT_EQ(status.device_name, "iPad (USB)");
  EXPECT_EQ(status.transport, records::TransportKind::Usb);

  // The display changes while the pen is down: the first pen input after it is the lift.
  const auto before = pen_lines(inject_log).size();
  {
    std::lock_guard hold(rig.displays->mutex);
    rig.displays->rects = {{0, 0, 2560, 1440}};
  }
  rig.desktop->set_virtual_screen({0, 0, 2560, 1440});
  rig.send(CoordinatorCommand{CoordinatorCommand::DisplayChanged{}});
  ASSERT_TRUE(CoordinatorRig::eventually([&] { return pen_lines(inject_log).size() > before; }));
  const auto after = pen_lines(inject_log);
  EXPECT_TRUE(has(after[before], platform::POINTER_FLAG_UP)) << after[before].dump();

  ASSERT_TRUE(rig.shut_down());
  EXPECT_TRUE(rig.acknowledged);
}

} // namespace
} // namespace tessaline::core
