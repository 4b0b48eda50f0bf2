#pragma once

#include <string_view>

#include "app/records/pencil_shortcuts.hpp"

namespace tessaline::records {

// The bundled catalog document, as the settings page also receives it.
std::string_view bundled_catalog_document();

// The catalog parsed from the bundled document; built once, shared read-only.
const Catalog& base_catalog();

// The catalog for this system: the Goodnotes default, which has no executable here, gives way to
// "medibang-firealpaca" right before the first web scenario. Built once, shared read-only.
const Catalog& windows_catalog();

} // namespace tessaline::records
