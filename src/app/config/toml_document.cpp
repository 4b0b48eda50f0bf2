#include "app/config/toml_document.hpp"

#include <fmt/format.h>

#include "app/config/text_forms.hpp"
#include "support/utf8.hpp"

namespace tessaline::config {

void TomlTable::add(std::string key, TomlValue value) { entries.emplace_back(std::move(key), std::move(value)); }

namespace {

bool is_bare_key(std::string_view key) {
  if (key.empty())
    return false;
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

} // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (byte < 0x20 || byte == 0x7f) {
        out += fmt::format("\\u{:04X}", byte);
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string key_text(std::string_view key) { return is_bare_key(key) ? std::string(key) : toml_basic_string(key); }

bool is_table(const TomlValue& value) { return std::holds_alternative<TomlTable>(value.value); }

class Printer {
public:
  Result<std::string> print(const TomlTable& root) {
    TRY_VOID(print_table(root, ""));
    return std::move(out_);
  }

private:
  Result<void> check_text(std::string_view text, std::string_view path) {
    if (!is_valid_utf8(text))
      return fail("value of `{}` is not valid UTF-8", path);
    return {};
  }

  Result<std::string> scalar_text(const TomlValue& value, std::string_view path) {
    if (const auto* flag = std::get_if<bool>(&value.value))
      return std::string(*flag ? "true" : "false");
    if (const auto* integer = std::get_if<std::int64_t>(&value.value))
      return fmt::format("{}", *integer);
    if (const auto* number = std::get_if<double>(&value.value))
      return float_text(*number);
    if (const auto* text = std::get_if<std::string>(&value.value)) {
      TRY_VOID(check_text(*text, path));
      return toml_basic_string(*text);
    }
    if (const auto* array = std::get_if<TomlArray>(&value.value)) {
      std::vector<std::string> items;
      for (const auto& item : array->items)
        items.push_back(TRY(inline_text(item, path)));
      if (items.empty())
        return std::string("[]");
      if (items.size() == 1)
        return "[" + items.front() + "]";
      std::string out = "[\n";
      for (const auto& item : items)
        out += "    " + item + ",\n";
      return out + "]";
    }
    return inline_text(value, path);
  }

  // Array elements and tables inside arrays stay on one line.
  Result<std::string> inline_text(const TomlValue& value, std::string_view path) {
    if (const auto* table = std::get_if<TomlTable>(&value.value)) {
      std::string out = "{";
      for (const auto& [key, item] : table->entries) {
        TRY_VOID(check_text(key, path));
        out += out.size() > 1 ? ", " : " ";
        out += key_text(key) + " = " + TRY(inline_text(item, path));
      }
      return out + (out.size() > 1 ? " }" : "}");
    }
    if (const auto* array = std::get_if<TomlArray>(&value.value)) {
      std::string out = "[";
      for (const auto& item : array->items) {
        if (out.size() > 1)
          out += ", ";
        out += TRY(inline_text(item, path));
      }
      return out + "]";
    }
    return scalar_text(value, path);
  }

  Result<void> print_table(const TomlTable& table, const std::string& path) {
    for (const auto& [key, value] : table.entries) {
      if (is_table(value))
        continue;
      std::string item_path = path.empty() ? key : path + "." + key;
      TRY_VOID(check_text(key, item_path));
      out_ += key_text(key) + " = " + TRY(scalar_text(value, item_path)) + "\n";
    }
    for (const auto& [key, value] : table.entries) {
      if (!is_table(value))
        continue;
      TRY_VOID(check_text(key, path));
      std::string header = path.empty() ? key_text(key) : path + "." + key_text(key);
      const auto& sub = std::get<TomlTable>(value.value);
      bool only_sections = !sub.entries.empty();
      for (const auto& entry : sub.entries)
        only_sections = only_sections && is_table(entry.second);
      if (!only_sections)
        out_ += "\n[" + header + "]\n";
      TRY_VOID(print_table(sub, header));
    }
    return {};
  }

  std::string out_;
};

} // namespace

Result<std::string> print_toml_document(const TomlTable& root) { return Printer().print(root); }

} // namespace tessaline::config
