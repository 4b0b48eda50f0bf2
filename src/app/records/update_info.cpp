#include "app/records/update_info.hpp"

#include "support/json_record.hpp"

namespace tessaline::records {

JsonRead<UpdateInfo> read_update_info(JsonReader& reader) {
  static const JsonRecord<UpdateInfo> record{"struct UpdateInfo",
                                             "struct UpdateInfo with 2 elements",
                                             UnknownFields::skip,
                                             {json_field("version", &UpdateInfo::version, read_json_string),
                                              json_field("download_url", &UpdateInfo::download_url, read_json_string)}};
  return read_record(reader, record);
}

} // namespace tessaline::records
