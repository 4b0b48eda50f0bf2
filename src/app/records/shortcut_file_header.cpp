#include "app/records/shortcut_file_header.hpp"

#include "support/json_record.hpp"

namespace tessaline::records {

Result<Header> read_shortcut_file_header(std::string_view bytes) {
  static const JsonRecord<Header> record{"struct Header",
                                         "struct Header with 1 element",
                                         UnknownFields::skip,
                                         {json_field("version", &Header::version, read_json_u8)}};
  return parse_json(bytes, record_kind(record));
}

} // namespace tessaline::records
