/*
 * Turns the text arguments of bridge messages into numbers. The decimal reader marks off the
 * longest numeric prefix by hand, lets std::from_chars convert just that slice, and puts the sign
 * back at the end. The float reader narrows that result, and the integer reader also supplies the
 * exponent when a number is out of range.
 */
#include "web/bridge_numbers.h"

#include <charconv>
#include <limits>

#include "common/text.h"

namespace ixo {
namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t readBridgeInteger(std::string_view field) { return leadingInteger(field); }

double readBridgeDecimal(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && isSpace(field[i])) ++i;
  bool negative = false;
  // The sign is taken off here because std::from_chars rejects a leading plus; it is applied again
  // on return.
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';

  // The longest prefix that is a number: digits [. digits] [e [sign] digits].
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < field.size() && isDigit(field[i])) ++i, ++digits;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && isDigit(field[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t end = i;
  // An exponent counts only with at least one digit after it; for "2e+" end stays after the 2,
  // giving 2.
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    if (j < field.size() && isDigit(field[j])) {
      while (j < field.size() && isDigit(field[j])) ++j;
      end = j;
    }
  }

  double value = 0;
  const char* first = field.data() + start;
  const char* last = field.data() + end;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: tell which by the number's decimal magnitude.
    std::size_t k = start;
    long long magnitude = 0;  // position of the first significant digit relative to the point
    bool seenPoint = false, significant = false;
    for (; k < end && field[k] != 'e' && field[k] != 'E'; ++k) {
      if (field[k] == '.') { seenPoint = true; continue; }
      if (!significant && field[k] == '0') { if (seenPoint) --magnitude; continue; }
      if (!significant) significant = true;
      if (!seenPoint) ++magnitude;
    }
    // For "0.002e400" the two zeros after the point give -2 and the exponent makes it 398, so
    // infinity; "1e-400" gives 1 - 400 = -399, so 0.
    if (k < end) magnitude += readBridgeInteger(field.substr(k + 1, end - k - 1));
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || ptr != last) {
    value = 0;
  }
  return negative ? -value : value;
}

float readBridgeFloat(std::string_view field) {
  const double value = readBridgeDecimal(field);
  // Checked before the cast, since converting a double beyond float's range is undefined
  // behaviour.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace ixo
