// How the bridge reads numbers from the page's text arguments: from the start of the field,
// stopping at the first character that does not fit; a field with no number reads as 0.
// Independent of the process locale (a GTK host runs under the user's locale).
#pragma once
#include <cstdint>
#include <string_view>

namespace ixo {

// Optional leading white space, optional sign, decimal digits: "12abc" -> 12, "1.9" -> 1.
std::int64_t readBridgeInteger(std::string_view field);

// Optional leading white space, optional sign, digits with "." as the decimal separator, an
// optional exponent: "1,5" -> 1, "2.5e1x" -> 25. Out of range gives +-infinity or 0.
double readBridgeDecimal(std::string_view field);

// A decimal for an operation that takes a float; beyond the float range gives +-infinity.
float readBridgeFloat(std::string_view field);

}  // namespace ixo
