#include "transport/usb/property_list.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "transport/usb/binary_plist_scan.hpp"
#include "transport/usb/xml_plist_scan.hpp"

namespace tessaline::usb {
namespace {

constexpr std::string_view binary_magic = "bplist00";

struct NodeDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// The library hands out strings it allocated with malloc.
std::string take_c_string(char* text) {
  std::string result = text != nullptr ? std::string(text) : std::string();
  std::free(text);
  return result;
}

std::optional<PlistValue> from_node(plist_t node, std::size_t depth, std::optional<std::string>& duplicate_key) {
  if (node == nullptr || depth > max_plist_depth)
    return std::nullopt;
  switch (plist_get_node_type(node)) {
  case PLIST_BOOLEAN: {
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return PlistValue{value != 0};
  }
  case PLIST_UINT: {
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return PlistValue{value};
  }
  case PLIST_REAL: {
    double value = 0;
    plist_get_real_val(node, &value);
    return PlistValue{value};
  }
  case PLIST_STRING: {
    // The library's copying getter asserts that the text has no U+0000; the scans refuse such a body first, and a
    // string whose length still disagrees with its text is refused here rather than cut short.
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr || std::strlen(text) != length)
      return std::nullopt;
    return PlistValue{std::string(text, length)};
  }
  case PLIST_DATA: {
    char* bytes = nullptr;
    std::uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    PlistData data(bytes, bytes + (bytes != nullptr ? length : 0));
    std::free(bytes);
    return PlistValue{std::move(data)};
  }
  case PLIST_DATE: {
    PlistDate date;
    plist_get_date_val(node, &date.seconds, &date.microseconds);
    return PlistValue{date};
  }
  case PLIST_UID: {
    PlistUid uid;
    plist_get_uid_val(node, &uid.value);
    return PlistValue{uid};
  }
  case PLIST_ARRAY: {
    PlistArray items;
    const std::uint32_t size = plist_array_get_size(node);
    items.reserve(size);
    for (std::uint32_t index = 0; index < size; ++index) {
      auto item = from_node(plist_array_get_item(node, index), depth + 1, duplicate_key);
      if (!item)
        return std::nullopt;
      items.push_back(std::move(*item));
    }
    return PlistValue{std::move(items)};
  }
  case PLIST_DICT: {
    PlistDict entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    if (iterator == nullptr)
      return std::nullopt;
    for (;;) {
      char* key = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iterator, &key, &item);
      if (item == nullptr) {
        std::free(key);
        break;
      }
      std::string key_text = take_c_string(key);
      auto value = from_node(item, depth + 1, duplicate_key);
      if (!value) {
        std::free(iterator);
        return std::nullopt;
      }
      // The binary reader keeps both entries of a repeated key: that is how repeats show there.
      if (!duplicate_key && find_entry(entries, key_text) != nullptr)
        duplicate_key = key_text;
      entries.push_back(PlistEntry{std::move(key_text), std::move(*value)});
    }
    std::free(iterator);
    return PlistValue{std::move(entries)};
  }
  case PLIST_KEY:
  case PLIST_NONE:
    break;
  }
  return std::nullopt;
}

Node to_node(const PlistValue& value) {
  return std::visit(
      [](const auto& item) -> Node {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, bool>) {
          return Node(plist_new_bool(item ? 1 : 0));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return Node(plist_new_uint(item));
        } else if constexpr (std::is_same_v<T, double>) {
          return Node(plist_new_real(item));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Node(plist_new_string(item.c_str()));
        } else if constexpr (std::is_same_v<T, PlistData>) {
          return Node(plist_new_data(reinterpret_cast<const char*>(item.data()), item.size()));
        } else if constexpr (std::is_same_v<T, PlistDate>) {
          return Node(plist_new_date(item.seconds, item.microseconds));
        } else if constexpr (std::is_same_v<T, PlistUid>) {
          return Node(plist_new_uid(item.value));
        } else if constexpr (std::is_same_v<T, PlistArray>) {
          Node array(plist_new_array());
          for (const auto& element : item) {
            Node child = to_node(element);
            if (!child || !array)
              return nullptr;
            plist_array_append_item(array.get(), child.release());
          }
          return array;
        } else {
          Node dict(plist_new_dict());
          for (const auto& entry : item) {
            Node child = to_node(entry.value);
            if (!child || !dict)
              return nullptr;
            plist_dict_set_item(dict.get(), entry.key.c_str(), child.release());
          }
          return dict;
        }
      },
      value.storage);
}

} // namespace

bool PlistValue::operator==(const PlistValue& other) const { return storage == other.storage; }

PlistValue plist_string(std::string text) { return PlistValue{std::move(text)}; }
PlistValue plist_integer(std::uint64_t value) { return PlistValue{value}; }
PlistValue plist_dict(PlistDict entries) { return PlistValue{std::move(entries)}; }
PlistValue plist_array(PlistArray items) { return PlistValue{std::move(items)}; }

const PlistValue* find_entry(const PlistDict& dict, std::string_view key) {
  for (const auto& entry : dict) {
    if (entry.key == key)
      return &entry.value;
  }
  return nullptr;
}

Result<PlistDocument> parse_property_list(std::span<const std::uint8_t> body) {
  if (body.empty() || body.size() > UINT32_MAX)
    return fail("invalid plist");
  const char* text = reinterpret_cast<const char*>(body.data());
  const auto length = static_cast<std::uint32_t>(body.size());
  const bool binary = body.size() >= binary_magic.size() && std::memcmp(text, binary_magic.data(), 8) == 0;

  PlistDocument document;
  if (binary) {
    if (!scan_binary_plist(body, max_plist_depth, max_plist_nodes))
      return fail("invalid plist");
  } else {
    auto scan = scan_xml_plist({text, body.size()}, max_plist_depth);
    if (!scan)
      return fail("invalid plist");
    document.duplicate_key = std::move(scan->duplicate_key);
  }

  plist_t raw = nullptr;
  if (binary) {
    plist_from_bin(text, length, &raw);
  } else {
    plist_from_xml(text, length, &raw);
  }
  Node root(raw);
  if (!root)
    return fail("invalid plist");
  std::optional<std::string> binary_duplicate;
  auto value = from_node(root.get(), 0, binary_duplicate);
  if (!value)
    return fail("invalid plist");
  document.root = std::move(*value);
  if (!document.duplicate_key)
    document.duplicate_key = std::move(binary_duplicate);
  return document;
}

Result<std::string> write_xml_property_list(const PlistValue& value) {
  Node node = to_node(value);
  if (!node)
    return fail("property list node could not be built");
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  if (xml == nullptr)
    return fail("property list writer failed");
  std::string result(xml, length);
  plist_to_xml_free(xml);
  return result;
}

Result<std::vector<std::uint8_t>> write_binary_property_list(const PlistValue& value) {
  Node node = to_node(value);
  if (!node)
    return fail("property list node could not be built");
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node.get(), &bytes, &length);
  if (bytes == nullptr)
    return fail("property list writer failed");
  std::vector<std::uint8_t> result(bytes, bytes + length);
  plist_to_bin_free(bytes);
  return result;
}

} // namespace tessaline::usb
