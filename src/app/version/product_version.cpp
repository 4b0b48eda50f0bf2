#include "app/version/product_version.hpp"

// The build passes the version; nothing else may decide it.
#ifndef TESSALINE_PRODUCT_VERSION
#error "the product version is a build setting"
#endif

namespace tessaline::version {

std::string_view product_version() { return TESSALINE_PRODUCT_VERSION; }

std::string_view version_line() { return "Tessaline Windows v" TESSALINE_PRODUCT_VERSION; }

} // namespace tessaline::version
