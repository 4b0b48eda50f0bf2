// The simulated radio's frames as the central reads them. The harness is the peripheral on a real Unix socket and
// the central is the receiver's radio, used through its public interface as the Bluetooth transport uses it: a
// scan whose stopped handler asks the radio for a new watcher, a device whose status handler reads its status, its
// service, characteristic (with a notification handler) and descriptor, writes.
//
// Each message of the input is one step: the central starts a request of the deepest object it holds (opening the
// device when it holds none), and the peripheral answers with the message as one frame (its first byte the type, the
// rest the body; a reply whose id is 0 answers the request just started). A first byte of 0x00 sends the rest as raw
// bytes, framing included, and then hangs up; 0xFF just hangs up. After each step the peripheral refuses the request
// (if the frame did not answer it already), and the request must have completed: no request waits for an answer
// that cannot come, whatever the peripheral sent or however it left.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "fuzz/support/fuzz_input.hpp"
#include "platform/bluetooth_radio.hpp"
#include "platform/linux/ble_sim_radio.hpp"
#include "platform/linux/ble_sim_wire.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::platform;
using namespace std::chrono_literals;
using ble_sim::MessageType;
using ble_sim::Writer;
using Socket = asio::local::stream_protocol::socket;

constexpr auto answer_limit = 2s;
constexpr std::uint32_t refused_code = 0x80070490;

struct Peripheral {
  Peripheral() : acceptor(io), connection(io) {
    std::string folder = (std::filesystem::temp_directory_path() / "tessaline-fuzz-radio-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
      std::abort();
    path = folder + "/radio.sock";
    const asio::local::stream_protocol::endpoint endpoint(path);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen();
    acceptor.non_blocking(true);
  }

  // The newest connection of the central: an older one belongs to a link it has given up.
  void take_connections() {
    for (;;) {
      Socket next(io);
      asio::error_code error;
      acceptor.accept(next, error);
      if (error)
        return;
      hang_up();
      connection = std::move(next);
    }
  }

  void hang_up() {
    asio::error_code ignored;
    if (connection.is_open())
      connection.close(ignored);
  }

  void write(std::span<const std::uint8_t> bytes) {
    if (!connection.is_open())
      return;
    asio::error_code error;
    asio::write(connection, asio::buffer(bytes.data(), bytes.size()), error);
    if (error)
      hang_up();
  }

  // The id of the next request of `type` the central sent, skipping its other frames.
  std::optional<std::uint32_t> request_id(MessageType type) {
    for (int frames = 0; connection.is_open() && frames < 64; ++frames) {
      std::array<std::uint8_t, 4> prefix{};
      if (!read_exactly(prefix))
        return std::nullopt;
      const auto length = ble_sim::frame_length(prefix);
      if (!length)
        return std::nullopt;
      std::vector<std::uint8_t> body(*length);
      if (!read_exactly(body))
        return std::nullopt;
      if (body[0] != static_cast<std::uint8_t>(type))
        continue;
      ble_sim::Reader reader(std::span<const std::uint8_t>(body).subspan(1));
      return reader.u32();
    }
    return std::nullopt;
  }

  bool read_exactly(std::span<std::uint8_t> into) {
    bool done = false;
    asio::error_code failure;
    asio::async_read(connection, asio::buffer(into.data(), into.size()), [&](asio::error_code error, std::size_t) {
      failure = error;
      done = true;
    });
    io.restart();
    io.run_for(answer_limit);
    if (!done) {
      hang_up();
      io.restart();
      io.run();
      return false;
    }
    return !failure;
  }

  asio::io_context io;
  asio::local::stream_protocol::acceptor acceptor;
  std::string path;
  Socket connection;
};

// Completion of one request, handed over from the radio's thread.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool succeeded = false;

  void finish(bool ok) {
    std::lock_guard hold(mutex);
    done = true;
    succeeded = ok;
    changed.notify_all();
  }
  bool wait() {
    std::unique_lock hold(mutex);
    return changed.wait_for(hold, answer_limit, [&] { return done; });
  }
};

// What the central holds, from the device down.
struct Central {
  std::shared_ptr<BluetoothRadio> radio;
  std::unique_ptr<AdvertisementWatcher> watcher;
  std::shared_ptr<BluetoothLeDevice> device;
  std::shared_ptr<GattService> service;
  std::shared_ptr<GattCharacteristic> characteristic;
  std::shared_ptr<GattDescriptor> descriptor;

  void drop_objects() {
    descriptor.reset();
    characteristic.reset();
    service.reset();
    device.reset();
  }
};

const BluetoothUuid service_uuid{0x7F, 0x3A, 0x00, 0x01};

// Starts the request a step makes, with a completion that stores what it gave; nothing when it could not start.
template <typename T, typename Keep>
std::optional<RadioOperationPtr<T>> started(RadioResult<RadioOperationPtr<T>> operation,
                                            std::shared_ptr<Completion> completion, Keep keep) {
  if (!operation)
    return std::nullopt;
  auto registered = (*operation)->set_completed([completion, keep](RadioResult<T> outcome) {
    if (outcome)
      keep(std::move(*outcome));
    completion->finish(outcome.has_value());
  });
  fuzz::require(registered.has_value(), "a first completion handler is taken");
  fuzz::require(!(*operation)->set_completed([](RadioResult<T>) {}), "a second completion handler is refused");
  return std::move(*operation);
}

void start_scan(Central& central) {
  std::weak_ptr<BluetoothRadio> radio = central.radio;
  auto watcher = central.radio->create_watcher({[](AdvertisementSighting) {},
                                                [radio](RadioError) {
                                                  // As the transport does: a scan that stopped is replaced from inside
                                                  // its handler.
                                                  if (auto held = radio.lock())
                                                    (void)held->create_watcher({});
                                                }});
  if (watcher) {
    central.watcher = std::move(*watcher);
    (void)central.watcher->start();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Peripheral peripheral;
  Central central;
  central.radio = linux_os::simulated_radio(peripheral.path);
  start_scan(central);

  // Guards the objects the radio's thread hands over.
  auto handed = std::make_shared<std::mutex>();
  std::size_t step = 0;
  for (const fuzz::Bytes message : fuzz::split_messages({data, size})) {
    ++step;
    auto completion = std::make_shared<Completion>();
    std::optional<RadioOperationPtr<GattListResult<GattService>>> services;
    std::optional<RadioOperationPtr<GattListResult<GattCharacteristic>>> characteristics;
    std::optional<RadioOperationPtr<GattListResult<GattDescriptor>>> descriptors;
    std::optional<RadioOperationPtr<GattWriteResult>> write;
    std::optional<RadioOperationPtr<std::shared_ptr<BluetoothLeDevice>>> opening;
    MessageType request = MessageType::open_device;
    std::shared_ptr<GattService> service;
    std::shared_ptr<GattCharacteristic> characteristic;
    std::shared_ptr<GattDescriptor> descriptor;
    std::shared_ptr<BluetoothLeDevice> device;
    const auto keep_first = [handed](auto& into) {
      return [handed, &into](auto list) {
        std::lock_guard hold(*handed);
        if (!list.items.empty())
          into = list.items.front();
      };
    };

    if (central.characteristic && step % 2 == 0) {
      request = MessageType::write_characteristic;
      write = started(central.characteristic->write_value(message, GattWriteOption::with_response), completion,
                      [](GattWriteResult) {});
    } else if (central.characteristic) {
      request = MessageType::list_descriptors;
      descriptors =
          started(central.characteristic->descriptors_for_uuid(service_uuid), completion, keep_first(descriptor));
    } else if (central.service) {
      request = MessageType::list_characteristics;
      characteristics =
          started(central.service->characteristics_for_uuid(service_uuid), completion, keep_first(characteristic));
    } else if (central.device) {
      request = MessageType::list_services;
      services = started(central.device->services_for_uuid(service_uuid), completion, keep_first(service));
    }
    if (request != MessageType::open_device && !services && !characteristics && !descriptors && !write) {
      // The link is gone, or the write was refused at its start: begin again with a fresh device.
      central.drop_objects();
      request = MessageType::open_device;
    }
    if (request == MessageType::open_device) {
      opening = started(central.radio->device_from_address(0xA1B2C3D4E5F6, 1), completion,
                        [handed, &device](std::shared_ptr<BluetoothLeDevice> opened) {
                          std::lock_guard hold(*handed);
                          device = std::move(opened);
                        });
      if (!opening) {
        start_scan(central);
        continue;
      }
    }

    peripheral.take_connections();
    const auto id = peripheral.request_id(request);
    if (message.empty() || message[0] == 0xFF) {
      peripheral.hang_up();
    } else if (message[0] == 0x00) {
      peripheral.write(message.subspan(1));
      peripheral.hang_up();
    } else {
      std::vector<std::uint8_t> body(message.begin() + 1, message.end());
      const bool answers_this = message[0] == static_cast<std::uint8_t>(MessageType::reply) && body.size() >= 4 &&
                                body[0] == 0 && body[1] == 0 && body[2] == 0 && body[3] == 0;
      if (answers_this && id)
        for (std::size_t i = 0; i < 4; ++i)
          body[i] = static_cast<std::uint8_t>(*id >> (8 * i));
      peripheral.write(Writer(static_cast<MessageType>(message[0])).rest(body).frame());
    }
    if (id)
      peripheral.write(Writer(MessageType::reply).u32(*id).u32(refused_code).text("refused").frame());
    fuzz::require(completion->wait(), "every request is answered or fails");

    std::lock_guard hold(*handed);
    if (device) {
      central.drop_objects();
      central.device = std::move(device);
      std::weak_ptr<BluetoothLeDevice> watched = central.device;
      (void)central.device->add_connection_status_changed([watched] {
        if (auto held = watched.lock())
          (void)held->connection_status();
      });
      (void)central.device->request_throughput_connection();
    }
    if (service)
      central.service = std::move(service);
    if (characteristic) {
      central.characteristic = std::move(characteristic);
      (void)central.characteristic->add_value_changed([](RadioResult<std::vector<std::uint8_t>> value) {
        if (value)
          fuzz::require(value->size() <= ble_sim::max_notification_length, "a notification is within its bound");
      });
    }
    if (descriptor)
      central.descriptor = std::move(descriptor);
  }
  if (central.descriptor)
    (void)central.descriptor->write_value(std::array<std::uint8_t, 2>{1, 0});
  central.drop_objects();
  central.watcher.reset();
  central.radio.reset();
  peripheral.hang_up();
  return 0;
}
