// Answers of the system's DNS-SD service, as the native browse reads them. Each message of the input is one
// record (its first byte the type: PTR, SRV, TXT, A, AAAA) or one resolved instance (6); its rest holds fields cut
// like messages: the owner and the target or host as UTF-16LE, then the numbers (TTL or port, interface, address),
// then the TXT strings. The records go to a browse as one answer and the instances to a resolve, each through the
// registry's callbacks as the service's threads call them.
//
// Both ways of learning about an iPad must agree, or one iPad sits twice in the merged cache: the same records
// written as a multicast DNS answer are read into the same cache entries.
#include <array>
#include <memory>
#include <vector>

#include "fuzz/support/discovery_rules.hpp"
#include "fuzz/support/fuzz_input.hpp"
#include "support/clock.hpp"
#include "wireless/discovery/mdns_constants.hpp"
#include "wireless/discovery/mdns_response.hpp"
#include "wireless/discovery/wide_names.hpp"
#include "wireless/native_requests.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::discovery;
using platform::DnsSdRecord;

// Keeps the one browse and the one resolve callback the registry gives it.
class ScriptedService final : public platform::DnsSdService {
public:
  std::uint32_t browse(const platform::DnsSdRequest& request, platform::DnsSdBrowseCallback callback,
                       platform::DnsSdCancelHandle& cancel) override {
    browse_ = std::move(callback);
    browse_context_ = request.context;
    cancel = 1;
    return platform::dns_sd_request_pending;
  }
  std::uint32_t resolve(const platform::DnsSdRequest& request, platform::DnsSdResolveCallback callback,
                        platform::DnsSdCancelHandle& cancel) override {
    resolve_ = std::move(callback);
    resolve_context_ = request.context;
    cancel = 2;
    return platform::dns_sd_request_pending;
  }
  void cancel_browse(platform::DnsSdCancelHandle) override { browse_ = nullptr; }
  void cancel_resolve(platform::DnsSdCancelHandle) override { resolve_ = nullptr; }

  platform::DnsSdBrowseCallback browse_;
  platform::DnsSdResolveCallback resolve_;
  std::uint64_t browse_context_ = 0;
  std::uint64_t resolve_context_ = 0;
};

std::u16string wide_of(fuzz::Bytes bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

std::uint32_t number_at(fuzz::Bytes bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value = (value << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
  return value;
}

std::array<std::uint8_t, 16> address_at(fuzz::Bytes bytes, std::size_t at) {
  std::array<std::uint8_t, 16> address{};
  for (std::size_t i = 0; i < address.size() && at + i < bytes.size(); ++i)
    address[i] = bytes[at + i];
  return address;
}

std::vector<std::string> strings_of(std::span<const fuzz::Bytes> fields) {
  std::vector<std::string> strings;
  for (const auto field : fields)
    strings.emplace_back(fuzz::text_of(field));
  return strings;
}

constexpr std::array<std::uint16_t, 5> record_types{platform::dns_sd_type_ptr, platform::dns_sd_type_srv,
                                                    platform::dns_sd_type_txt, platform::dns_sd_type_a,
                                                    platform::dns_sd_type_aaaa};

// A multicast DNS answer holding the records of a browse answer, for those that can be written as one: names that
// convert (a record the browse must skip anyway is left out) and TXT strings of at most 255 bytes.
class AnswerWriter {
public:
  AnswerWriter() { bytes_.resize(12); }

  void add(const DnsSdRecord& record) {
    const auto owner = convert(record.owner);
    if (!owner)
      return;
    std::vector<std::uint8_t> data;
    switch (record.type) {
    case platform::dns_sd_type_ptr:
    case platform::dns_sd_type_srv: {
      const auto target = convert(record.target);
      if (!target)
        return;
      if (record.type == platform::dns_sd_type_srv)
        data = {0, 0, 0, 0, static_cast<std::uint8_t>(record.port >> 8), static_cast<std::uint8_t>(record.port)};
      append_name(data, *target);
      break;
    }
    case platform::dns_sd_type_txt:
      if (record.strings.size() > wireless::native_max_txt_strings)
        return;
      for (const auto& string : record.strings) {
        if (string.size() > 255)
          return;
        data.push_back(static_cast<std::uint8_t>(string.size()));
        data.insert(data.end(), string.begin(), string.end());
      }
      break;
    case platform::dns_sd_type_a:
      data.assign(record.address.begin(), record.address.begin() + 4);
      break;
    case platform::dns_sd_type_aaaa:
      data.assign(record.address.begin(), record.address.end());
      break;
    default:
      return;
    }
    if (data.size() > 0xffff)
      return;
    append_name(bytes_, *owner);
    append(record.type, 2);
    append(1, 2);
    append(record.ttl, 4);
    append(static_cast<std::uint32_t>(data.size()), 2);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    ++count_;
  }

  std::vector<std::uint8_t> message() const {
    std::vector<std::uint8_t> out = bytes_;
    out[2] = 0x84;
    out[6] = static_cast<std::uint8_t>(count_ >> 8);
    out[7] = static_cast<std::uint8_t>(count_);
    return out;
  }

private:
  // The name as the multicast side would have it on the wire: only a name both can hold is compared.
  static std::optional<DnsName> convert(const std::u16string& text) {
    return name_from_wide(std::span<const char16_t>(text.c_str(), text.size() + 1));
  }
  static void append_name(std::vector<std::uint8_t>& out, const DnsName& name) {
    for (const auto& label : name.labels) {
      out.push_back(static_cast<std::uint8_t>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
  }
  void append(std::uint32_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;)
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DnsName service{{"_tessaline", "_udp", "local"}};
  static const ManualClock clock;
  constexpr std::uint32_t if_index = 4;

  std::vector<DnsSdRecord> records;
  std::vector<platform::DnsSdInstance> instances;
  for (const fuzz::Bytes message : fuzz::split_messages({data, size})) {
    if (message.empty())
      continue;
    const auto fields = fuzz::split_messages(message.subspan(1));
    const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : fuzz::Bytes{}; };
    const fuzz::Bytes numbers = field(2);
    const auto strings = strings_of(std::span(fields).subspan(std::min<std::size_t>(3, fields.size())));
    if (message[0] % 8 < record_types.size()) {
      DnsSdRecord record;
      record.type = record_types[message[0] % 8];
      record.owner = wide_of(field(0));
      record.target = wide_of(field(1));
      record.ttl = number_at(numbers, 0, 4);
      record.port = static_cast<std::uint16_t>(number_at(numbers, 4, 2));
      record.address = address_at(numbers, 6);
      record.strings = strings;
      records.push_back(std::move(record));
    } else {
      platform::DnsSdInstance instance;
      instance.name = wide_of(field(0));
      instance.host = wide_of(field(1));
      instance.port = static_cast<std::uint16_t>(number_at(numbers, 0, 2));
      instance.interface_index = numbers.size() > 2 ? numbers[2] % 8 : 0;
      const std::uint8_t families = numbers.size() > 3 ? numbers[3] : 0;
      const auto address = address_at(numbers, 4);
      if ((families & 1) != 0)
        instance.ipv4 = std::array<std::uint8_t, 4>{address[0], address[1], address[2], address[3]};
      if ((families & 2) != 0)
        instance.ipv6 = address;
      instance.txt = strings;
      instances.push_back(std::move(instance));
    }
  }

  auto scripted = std::make_shared<ScriptedService>();
  auto requests = std::make_shared<wireless::NativeRequests>(scripted, clock);
  auto [sender, receiver] = channels::bounded<wireless::NativeCallbackItem>(wireless::native_callback_queue_capacity);

  // The browse answer as it came, then the part of it multicast DNS can carry, against that answer written so.
  const auto browse = requests->start_request(service, if_index, std::nullopt, sender);
  fuzz::require(browse.has_value() && scripted->browse_, "a browse is started");
  scripted->browse_(0, scripted->browse_context_, records);
  auto whole = receiver.try_recv();
  fuzz::require(whole && whole->batch, "a browse answer is queued");
  fuzz::require(fuzz::keeps_discovery_rules(*whole->batch, service), "a browse keeps only allowed records");

  AnswerWriter writer;
  std::vector<DnsSdRecord> carried;
  for (const auto& record : records) {
    const std::size_t before = writer.message().size();
    writer.add(record);
    if (writer.message().size() != before)
      carried.push_back(record);
  }
  if (carried.size() <= max_records_per_message) {
    scripted->browse_(0, scripted->browse_context_, carried);
    auto native = receiver.try_recv();
    fuzz::require(native && native->batch, "a browse answer is queued");
    RecordCache multicast;
    ingest_mdns_response(multicast, writer.message(), service, clock.steady_now());
    fuzz::require(*native->batch == multicast, "the native browse and multicast DNS read the same records alike");
  }
  requests->cancel_request(*browse);

  const DnsName instance_name{{"ipad", "_tessaline", "_udp", "local"}};
  const auto resolve = requests->start_request(service, if_index, instance_name, sender);
  fuzz::require(resolve.has_value() && scripted->resolve_, "a resolve is started");
  for (const auto& instance : instances) {
    scripted->resolve_(0, scripted->resolve_context_, &instance);
    if (auto item = receiver.try_recv()) {
      fuzz::require(item->batch && fuzz::keeps_discovery_rules(*item->batch, service),
                    "a resolve keeps only allowed records");
      fuzz::require(instance.interface_index == 0 || instance.interface_index == if_index,
                    "an answer from another interface is not taken");
    }
  }
  scripted->resolve_(1, scripted->resolve_context_, nullptr);
  const auto ended = receiver.try_recv();
  fuzz::require(ended && !ended->batch, "a failed resolve ends its request");
  fuzz::require(!requests->request_alive(resolve->id), "an ended request is forgotten");
  return 0;
}
