#pragma once

#include <optional>
#include <span>
#include <string>

#include "wireless/discovery/dns_name.hpp"

namespace tessaline::discovery {

// A name as the system's DNS service hands it over: NUL-terminated UTF-16 within the first 256 code units of
// `text`, trailing dots dropped, ASCII letters lower-cased as a multicast DNS name is read. Nothing when no NUL is
// found there, the text is not valid UTF-16, its UTF-8 form is longer than 253 bytes (trailing dots included: 255 on
// the wire), or a label is empty or longer than 63 bytes.
std::optional<DnsName> name_from_wide(std::span<const char16_t> text);

// The labels joined with "." as UTF-16; the string's c_str() is the NUL-terminated form the system takes.
// Nothing when the joined bytes are not valid UTF-8, or hold a NUL that would cut the name short.
std::optional<std::u16string> name_to_wide(const DnsName& name);

} // namespace tessaline::discovery
