#pragma once

#include <string>
#include <string_view>

namespace tessaline::config {

// Plain decimal notation with the fewest digits that read back as the same value, and ".0" when
// there is no fraction (1.0, 0.0, -0.0); "nan", "inf" and "-inf" otherwise. A value whose plain
// form would be longer than 100 characters (such as 1e-300) takes the shortest exponent form.
std::string float_text(double value);
// The same for a 32-bit value, shortest for 32 bits (0.8f gives "0.8"); used by debug renderings.
std::string float_text(float value);

} // namespace tessaline::config
