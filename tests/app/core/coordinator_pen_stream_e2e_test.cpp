// The Pencil stream as a cabled iPad sends it, through the receiver's coordinator and its real cable transport to
// the recording desktop: records the receiver must not inject never reach the injection log, and the newest
// position of every Events message does, also when the iPad pauses after it.
#include <cmath>
#include <fstream>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/config/config_path.hpp"
#include "app/config/config_store.hpp"
#include "app/config/config_text.hpp"
#include "app/startup/locked_config_files.hpp"
#include "injector/display_enumeration.hpp"
#include "tests/app/core/coordinator_harness.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tools/ipad-sim/pen_record.hpp"
#include "tools/ipad-sim/usb_sim_server.hpp"
#include "tools/usbmux-sim/usbmux_sim_server.hpp"

// g++ 12 takes a moved script step's vector as maybe uninitialised when the script grows (a false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using protocol::EventType;
using testing::CoordinatorRig;
using Pixel = std::pair<int, int>;

constexpr std::uint8_t hovering = ipad_sim::pencil_touch_kind | ipad_sim::hover_flag;
constexpr std::uint8_t touching = ipad_sim::pencil_touch_kind;

ipad_sim::PenRecord record(EventType type, float x, float y, std::uint32_t tick, std::uint8_t flags) {
  ipad_sim::PenRecord r;
  r.type = type;
  r.flags = flags;
  r.x = x;
  r.y = y;
  r.force = flags == touching ? 0.5F : 0.0F;
  r.altitude = 1.0F;
  r.azimuth = 0.5F;
  r.tick = tick;
  return r;
}

ipad_sim::PenRecord hover(float x, float y, std::uint32_t tick, std::uint8_t extra_flags = 0) {
  return record(EventType::Move, x, y, tick, hovering | extra_flags);
}

// The pixel a fraction of the mapped iPad region lands on across the whole 1920x1080 display: its edges are the
// display's first and last pixels.
Pixel pixel(float x, float y) {
  return {static_cast<int>(std::lround(x * 1919.0)), static_cast<int>(std::lround(y * 1079.0))};
}

std::vector<Pixel> pen_pixels(const std::filesystem::path& log) {
  std::vector<Pixel> pixels;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_discarded() && json.value("kind", "") == "pen")
      pixels.emplace_back(json.at("x").get<int>(), json.at("y").get<int>());
  }
  return pixels;
}

struct StreamCase {
  std::string name;
  std::vector<std::vector<ipad_sim::PenRecord>> messages; // one Events message each
  std::vector<Pixel> injected;                            // the last of them is waited for
  std::vector<Pixel> never_injected;
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) { return out << c.name; }

// A simulated iPad on a simulated cable, on a runtime of its own, and the coordinator with the real cable
// transport writing what it injects to an injection log.
class CabledIpad {
public:
  explicit CabledIpad(ipad_sim::SimConfig config)
      : recorder_(std::make_shared<ipad_sim::SimRecorder>()), ipad_(io_.get_executor(), std::move(config), recorder_),
        mux_(io_.get_executor()) {}

  // However the test ends, the simulator is stopped on its own thread before its servers go away. The script's
  // long pause would keep it busy, so its runtime is stopped outright once the servers are closed.
  ~CabledIpad() {
    if (!thread_.joinable())
      return;
    asio::post(io_, [this] {
      mux_.stop();
      ipad_.stop();
      io_.stop();
    });
    thread_.join();
  }

  // Listens on loopback, plugs the iPad in and points the rig's cable transport at the simulated service.
  void start(CoordinatorRig& rig) {
    auto ipad_address = ipad_.listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    ASSERT_TRUE(ipad_address) << ipad_address.error().message;
    auto service = mux_.listen(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    ASSERT_TRUE(service) << service.error().message;
    mux_.plug(usbmux_sim::SimDevice{7, "SERIAL-7", "USB", *ipad_address});
    thread_ = std::thread([this] { io_.run(); });
    rig.multiplexer_address = "127.0.0.1:" + std::to_string(service->port());
    inject_log = rig.scratch.path() / "inject.log";
    platform::DesktopOptions options;
    options.inject_log = inject_log;
    rig.desktop = std::make_shared<platform::Desktop>(options);
    rig.use_transport_factory(startup::usb_transport_factory());
    rig.real_time = true; // real sockets to the simulator
    rig.start();
  }

  // Waits until the pixel was injected.
  bool injected(Pixel pixel) const {
    return CoordinatorRig::eventually(
        [&] {
          const auto pixels = pen_pixels(inject_log);
          return std::find(pixels.begin(), pixels.end(), pixel) != pixels.end();
        },
        15s);
  }

  std::vector<nlohmann::ordered_json> received(std::string_view kind) const {
    std::vector<nlohmann::ordered_json> found;
    for (const auto& entry : recorder_->entries())
      if (entry.value("dir", "") == "in" && entry.value("kind", "") == kind)
        found.push_back(entry);
    return found;
  }

  std::filesystem::path inject_log;

private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::shared_ptr<ipad_sim::SimRecorder> recorder_;
  ipad_sim::UsbIpadSimServer ipad_;
  usbmux_sim::UsbMuxSimServer mux_;
  std::thread thread_;
};

ipad_sim::SimConfig script_of(const std::vector<std::vector<ipad_sim::PenRecord>>& messages) {
  ipad_sim::SimConfig config;
  config.script.clear(); // in place of the built-in stroke
  for (const auto& message : messages)
    config.script.emplace_back(std::in_place_type<ipad_sim::step::Events>, message);
  config.script.push_back(ipad_sim::step::Wait{60s});
  return config;
}

// The simulated iPad sends the case's messages one Events message each, then pauses for longer than any test.
class PenStreamOverUsb : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PenStreamOverUsb, InjectsOnlyWhatThePointerShouldShow) {
  ::tessaline::testing::ScopedEnvironment interfaces{"TESSALINE_NETWORK_INTERFACES", "lo"};
  ::tessaline::testing::LogCapture log;
  const auto& c = GetParam();
  CabledIpad ipad(script_of(c.messages));
  CoordinatorRig rig;
  ipad.start(rig);

  const Pixel last = c.injected.back();
  ASSERT_TRUE(ipad.injected(last)) << fmt::format("{} never reached the desktop; injected: {}\nlog:\n{}", last,
                                                  pen_pixels(ipad.inject_log), fmt::join(log.lines(), "\n"));
  const auto pixels = pen_pixels(ipad.inject_log);
  for (const auto& expected : c.injected)
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), expected), pixels.end())
        << fmt::format("{} missing from {}", expected, pixels);
  for (const auto& dropped : c.never_injected)
    EXPECT_EQ(std::find(pixels.begin(), pixels.end(), dropped), pixels.end())
        << fmt::format("{} injected: {}", dropped, pixels);

  ASSERT_TRUE(rig.shut_down());
}

// A stroke from (0.25, 0.5) to (0.75, 0.5) that lifts there at tick 12: a hover back near the tip-down point is a
// jump the iPad reports in error until 299 ticks have passed.
std::vector<std::vector<ipad_sim::PenRecord>> stroke_then_hover_at(std::uint32_t tick) {
  return {
      {record(EventType::HoverEnter, 0.25F, 0.5F, 9, hovering), record(EventType::TipDown, 0.25F, 0.5F, 10, touching)},
      {record(EventType::Move, 0.75F, 0.5F, 11, touching), record(EventType::TipUp, 0.75F, 0.5F, 12, touching)},
      {hover(0.3F, 0.5F, tick)},
      {hover(0.9F, 0.25F, tick + 1)}};
}

const StreamCase stream_cases[] = {
    {"MovesNotForThePointerAreDropped",
     {{record(EventType::HoverEnter, 0.25F, 0.25F, 1, hovering)},
      {hover(0.75F, 0.75F, 2, 1U << 4U)},
      {hover(0.75F, 0.25F, 3, 1U << 5U)},
      {hover(0.5F, 0.5F, 4)}},
     {pixel(0.25F, 0.25F), pixel(0.5F, 0.5F)},
     {pixel(0.75F, 0.75F), pixel(0.75F, 0.25F)}},
    {"ATickGoingBackIsDropped",
     {{record(EventType::HoverEnter, 0.25F, 0.25F, 100, hovering)},
      {hover(0.75F, 0.75F, 99)},
      {hover(0.5F, 0.5F, 101)}},
     {pixel(0.25F, 0.25F), pixel(0.5F, 0.5F)},
     {pixel(0.75F, 0.75F)}},
    {"TheTickCounterWrapsAround",
     {{record(EventType::HoverEnter, 0.25F, 0.25F, 0xFFFFFFFEU, hovering)},
      {hover(0.25F, 0.75F, 0xFFFFFFFFU)},
      {hover(0.75F, 0.25F, 0)},
      {hover(0.5F, 0.5F, 1)}},
     {pixel(0.25F, 0.75F), pixel(0.75F, 0.25F), pixel(0.5F, 0.5F)},
     {}},
    {"AHoverJumpRightAfterTheStrokeIsDropped",
     stroke_then_hover_at(12 + 299),
     {pixel(0.75F, 0.5F), pixel(0.9F, 0.25F)},
     {pixel(0.3F, 0.5F)}},
    {"AHoverJumpAfterTheWindowIsShown",
     stroke_then_hover_at(12 + 300),
     {pixel(0.75F, 0.5F), pixel(0.3F, 0.5F), pixel(0.9F, 0.25F)},
     {}},
    {"OnlyTheNewestMoveOfAMessageIsShownAndAPauseStillShowsIt",
     {{record(EventType::HoverEnter, 0.1F, 0.1F, 1, hovering)},
      {hover(0.25F, 0.25F, 2), hover(0.5F, 0.25F, 3), hover(0.75F, 0.25F, 4)}},
     {pixel(0.75F, 0.25F)},
     {pixel(0.25F, 0.25F), pixel(0.5F, 0.25F)}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PenStreamOverUsb, ::testing::ValuesIn(stream_cases),
                         [](const auto& info) { return info.param.name; });

// The iPad's 2732x2048 points on a 1920x1080 display matched to its aspect: the full width and a centred band of
// about three quarters of the height, about 0.125 to 0.875.
constexpr double band_height = (2732.0 / 2048.0) / (1920.0 / 1080.0);
constexpr double band_top = (1.0 - band_height) / 2.0;

TEST(MatchedAspectOverUsb, TheIpadsSurfaceFromItsHelloDecidesTheBand) {
  ::tessaline::testing::ScopedEnvironment interfaces{"TESSALINE_NETWORK_INTERFACES", "lo"};
  // The locked configuration takes the configuration's named mutex and observation section: never a running
  // receiver's.
  ::tessaline::testing::PrivateRuntimeFolder runtime;
  ::tessaline::testing::LogCapture log;
  // Above the band, then in it at its middle and at its lower quarter.
  CabledIpad ipad(script_of({{record(EventType::HoverEnter, 0.5F, 0.05F, 1, hovering)},
                             {hover(0.25F, 0.5F, 2)},
                             {hover(0.75F, 0.6875F, 3)}}));
  CoordinatorRig rig;

  testing::FakeDisplays source(rig.displays);
  const auto displays = injector::list_displays(source);
  ASSERT_EQ(displays.size(), 1U);
  config::Config stored;
  stored.lock_aspect = true;
  stored.mapping_mode = config::MappingMode::match_aspect;
  stored.display_profiles[displays[0].key] = config::DisplayMappingProfile{true, config::MappingMode::match_aspect,
                                                                           config::full_surface, config::full_surface};
  const auto text = config::write_config_text(stored);
  ASSERT_TRUE(text) << text.error().message;
  const auto path = config::config_file_path();
  ASSERT_TRUE(path);
  std::filesystem::create_directories(path->parent_path());
  std::ofstream(*path) << *text;
  auto read = config::read_config_text(*text);
  ASSERT_TRUE(read) << read.error().message;
  rig.config = *read;
  rig.adjust_services = [](CoordinatorServices& s) { s.config_files = startup::locked_config_files(); };
  ipad.start(rig);

  // The band's middle height is the display's; three quarters down the band is three quarters down the display.
  ASSERT_TRUE(ipad.injected(pixel(0.75F, 0.75F)))
      << fmt::format("injected: {}\nlog:\n{}", pen_pixels(ipad.inject_log), fmt::join(log.lines(), "\n"));
  const auto pixels = pen_pixels(ipad.inject_log);
  EXPECT_NE(std::find(pixels.begin(), pixels.end(), pixel(0.25F, 0.5F)), pixels.end()) << fmt::format("{}", pixels);
  // Above the band nothing lands, not even clamped to the display's top edge.
  EXPECT_TRUE(std::none_of(pixels.begin(), pixels.end(), [](const Pixel& p) {
    return p.first == pixel(0.5F, 0.0F).first;
  })) << fmt::format("{}", pixels);

  // The active area goes out as the link comes up, beside the stroke the iPad sends without waiting for it, so
  // the iPad may record it after the last pixel landed.
  std::vector<nlohmann::ordered_json> areas;
  ASSERT_TRUE(CoordinatorRig::eventually([&] {
    areas = ipad.received("ActiveArea");
    return !areas.empty();
  }));
  const auto& region = areas.back().at("json").at("iPadRegion");
  EXPECT_DOUBLE_EQ(region.at("x").get<double>(), 0.0);
  EXPECT_NEAR(region.at("y").get<double>(), band_top, 1e-9);
  EXPECT_DOUBLE_EQ(region.at("width").get<double>(), 1.0);
  EXPECT_NEAR(region.at("height").get<double>(), band_height, 1e-9);
  ASSERT_TRUE(rig.shut_down());

  const auto saved = config::read_config_file(*path);
  ASSERT_TRUE(saved && *saved) << (saved ? "no config.toml" : saved.error().message);
  const auto profile = (*saved)->display_profiles.find(displays[0].key);
  ASSERT_NE(profile, (*saved)->display_profiles.end());
  EXPECT_NEAR(profile->second.ipad_region.y, band_top, 1e-9);
  EXPECT_NEAR(profile->second.ipad_region.height, band_height, 1e-9);
  EXPECT_DOUBLE_EQ(profile->second.ipad_region.width, 1.0);
}

} // namespace
} // namespace tessaline::core
