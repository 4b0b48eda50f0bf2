#include "app/update/update_settings.hpp"

// The build passes every value; a build that forgot one must not compile into a program that trusts nothing.
#if !defined(TESSALINE_UPDATE_ROOT_KEY) || !defined(TESSALINE_UPDATE_DOWNLOAD_HOST) ||                                 \
    !defined(TESSALINE_UPDATE_CODE_WEB_HOST) || !defined(TESSALINE_UPDATE_CODE_ASSET_HOST) ||                          \
    !defined(TESSALINE_UPDATE_CODE_OBJECT_HOST)
#error "the update root key and hosts are build settings"
#endif

namespace tessaline::update {

const UpdateTrustSettings& built_in_update_settings() {
  static const UpdateTrustSettings settings{TESSALINE_UPDATE_ROOT_KEY,
                                            {TESSALINE_UPDATE_DOWNLOAD_HOST, TESSALINE_UPDATE_CODE_WEB_HOST,
                                             TESSALINE_UPDATE_CODE_ASSET_HOST, TESSALINE_UPDATE_CODE_OBJECT_HOST}};
  return settings;
}

} // namespace tessaline::update
