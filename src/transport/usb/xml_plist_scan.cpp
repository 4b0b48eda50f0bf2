/*
 * Walks XML property-list text once, from one '<' to the next, looking for a key repeated within a
 * dictionary and for structure that must be refused. Two records of nesting are kept: depth counts
 * open elements of any name and tells when the root closes, while open holds the dict and array
 * containers with the keys seen in each. Key text is brought to one form by decode_text before it
 * is compared. A repeated key is reported in a successful result and the walk goes on; failures
 * are kept for the markup itself.
 */
#include "transport/usb/xml_plist_scan.hpp"

#include "support/utf8.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace tessaline::usb {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

// Text of a key with the predefined and numeric entities replaced, so "a&amp;b" and "a&#38;b" compare equal.
std::string decode_text(std::string_view raw) {
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    // CDATA content is copied as it stands, without entity decoding: "&amp;" inside a section
    // stays five characters. A section without an end runs to the end of the text.
    if (raw.compare(pos, 9, "<![CDATA[") == 0) {
      const auto end = raw.find("]]>", pos + 9);
      const auto stop = end == std::string_view::npos ? raw.size() : end;
      out.append(raw.substr(pos + 9, stop - pos - 9));
      pos = end == std::string_view::npos ? raw.size() : end + 3;
      continue;
    }
    if (raw[pos] != '&') {
      out.push_back(raw[pos++]);
      continue;
    }
    const auto semi = raw.find(';', pos);
    // An '&' with no ';' within the next 12 characters is kept as a literal character; the longest
    // plain code point form, "&#x10FFFF;", fits easily.
    if (semi == std::string_view::npos || semi - pos > 12) {
      out.push_back(raw[pos++]);
      continue;
    }
    const std::string_view name = raw.substr(pos + 1, semi - pos - 1);
    bool known = true;
    if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t code = 0;
      const std::string_view digits = name.substr(hex ? 2 : 1);
      known = !digits.empty();
      for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
          digit = c - '0';
        if (hex && c >= 'a' && c <= 'f')
          digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
          digit = c - 'A' + 10;
        // Testing code before it is multiplied keeps the 32-bit value from overflowing, however
        // many digits follow. For "#38" it goes 0, 3, 38, which is '&'.
        if (digit < 0 || code > 0x10FFFF) {
          known = false;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
      // The last digit can still pass the limit after the test in the loop, as with "#1114112", so
      // the range is checked once more.
      if (known && code <= 0x10FFFF) {
        append_utf8(out, code);
      } else {
        known = false;
      }
    } else {
      known = false;
    }
    if (known) {
      pos = semi + 1;
    } else {
      // For an unknown reference only the '&' is copied here; the rest follows as ordinary text,
      // so "&foo;" comes out unchanged.
      out.push_back(raw[pos++]);
    }
  }
  return out;
}

// What XML allows after the root element: white space, comments and processing instructions.
bool only_misc(std::string_view rest) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t' || rest[pos] == '\r' || rest[pos] == '\n'))
      ++pos;
    if (pos == rest.size())
      return true;
    const std::string_view tail = rest.substr(pos);
    // Stays npos both for an unclosed comment or instruction and for anything that is neither, so
    // one test below refuses them all.
    std::size_t end = std::string_view::npos;
    if (tail.starts_with("<!--")) {
      end = tail.find("-->", 4);
      if (end != std::string_view::npos)
        end += 3;
    } else if (tail.starts_with("<?")) {
      end = tail.find("?>", 2);
      if (end != std::string_view::npos)
        end += 2;
    }
    if (end == std::string_view::npos)
      return false;
    pos += end;
  }
}

// Arrays get an entry as well, so that closing one pops its own entry and not that of the
// dictionary around it.
struct Container {
  bool is_dict = false;
  std::set<std::string> keys;
};

} // namespace

Result<XmlPlistScan> scan_xml_plist(std::string_view text, std::size_t max_depth) {
  XmlPlistScan scan;
  std::vector<Container> open;
  std::size_t pos = 0;
  std::size_t depth = 0; // elements open, of any name
  auto unreadable = [] { return fail("unreadable XML property list"); };

  // XML 1.0 has no U+0000, and the property-list library asserts on a string that holds one.
  if (text.find('\0') != std::string_view::npos)
    return fail("XML property list holds U+0000");

  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("<?")) {
      const auto end = text.find("?>", pos + 2);
      if (end == std::string_view::npos)
        return unreadable();
      pos = end + 2;
    } else if (rest.starts_with("<!--")) {
      const auto end = text.find("-->", pos + 4);
      if (end == std::string_view::npos)
        return unreadable();
      // The search began after the four opening characters, so the dashes of "<!-->" cannot serve
      // as the comment's own end.
      pos = end + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      const auto end = text.find("]]>", pos + 9);
      if (end == std::string_view::npos)
        return unreadable();
      pos = end + 3;
    } else if (rest.starts_with("<!")) {
      // A document type, possibly with an internal subset in brackets.
      std::size_t cursor = pos + 2;
      int brackets = 0;
      // A '>' inside the brackets does not end the declaration: in <!DOCTYPE plist [<!ELEMENT a
      // ANY>]> only the last one does.
      while (cursor < text.size() && (text[cursor] != '>' || brackets > 0)) {
        if (text[cursor] == '[')
          ++brackets;
        if (text[cursor] == ']')
          --brackets;
        ++cursor;
      }
      if (cursor >= text.size())
        return unreadable();
      pos = cursor + 1;
    } else {
      const bool closing = rest.starts_with("</");
      std::size_t cursor = pos + (closing ? 2 : 1);
      const std::size_t name_start = cursor;
      while (cursor < text.size() && is_name_char(text[cursor]))
        ++cursor;
      const std::string_view name = text.substr(name_start, cursor - name_start);
      // Find the end of the tag, stepping over quoted attribute values.
      char quote = 0;
      while (cursor < text.size() && (quote != 0 || text[cursor] != '>')) {
        // Inside a quoted value the other kind of quote is plain text, and so is '>': the tag <a
        // b="it's > c"> ends at its last character.
        if (quote == 0 && (text[cursor] == '"' || text[cursor] == '\'')) {
          quote = text[cursor];
        } else if (quote != 0 && text[cursor] == quote) {
          quote = 0;
        }
        ++cursor;
      }
      if (cursor >= text.size())
        return unreadable();
      const bool self_closing = !closing && text[cursor - 1] == '/';
      pos = cursor + 1;

      // One document: once its root element is closed, a second element or other text is refused.
      const bool root_closed = closing ? depth == 1 : self_closing && depth == 0;
      // root_closed had to be worked out before depth changes. In <plist><dict/></plist> the
      // self-closing dict leaves depth at 1, and the closing tag that finds it at 1 ends the root.
      if (closing && depth > 0)
        --depth;
      else if (!closing && !self_closing)
        ++depth;
      if (root_closed)
        return only_misc(text.substr(pos)) ? Result<XmlPlistScan>(std::move(scan))
                                           : fail("XML property list has content after its root element");

      if (closing) {
        if ((name == "dict" || name == "array") && !open.empty())
          open.pop_back();
      } else if ((name == "dict" || name == "array") && !self_closing) {
        // Only dict and array elements count towards max_depth, not the plist element around them.
        // With a limit of 2, a third open container fails. Self-closing ones are not pushed, since
        // no closing tag would pop them.
        if (open.size() >= max_depth)
          return fail("XML property list nested too deeply");
        open.push_back(Container{name == "dict", {}});
      } else if (name == "key") {
        // A self-closing key keeps this empty string and is compared like any other, so two of
        // them in one dictionary count as a repeat.
        std::string key;
        if (!self_closing) {
          // Key text runs to the first "</key" outside a CDATA section.
          std::size_t end = pos;
          for (;;) {
            const auto close = text.find("</key", end);
            const auto cdata = text.find("<![CDATA[", end);
            if (close == std::string_view::npos)
              return unreadable();
            // A section that opens before the candidate closing tag may contain "</key" as text,
            // so the search resumes after the section's end.
            if (cdata != std::string_view::npos && cdata < close) {
              const auto cdata_end = text.find("]]>", cdata + 9);
              if (cdata_end == std::string_view::npos)
                return unreadable();
              end = cdata_end + 3;
              continue;
            }
            key = decode_text(text.substr(pos, close - pos));
            // Stops at the closing tag rather than after it, so the main loop sees that tag and
            // lowers depth; otherwise the root's end would be missed.
            pos = close;
            break;
          }
        }
        // Keys are compared only within the innermost container, so sibling or nested dictionaries
        // may reuse a name. Later repeats do not replace the first one found.
        if (!open.empty() && open.back().is_dict && !open.back().keys.insert(key).second && !scan.duplicate_key) {
          scan.duplicate_key = key;
        }
      }
    }
  }
  return scan;
}

} // namespace tessaline::usb
