#pragma once
// Decoding the parts of a URL: percent-decoding of any component (to bytes), and the
// application/x-www-form-urlencoded parsing of a query string. Pure functions.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// "%XX" becomes its byte; a '%' not followed by two hex digits stays as it is. The result may
// hold any bytes (it is not checked for UTF-8).
std::string percent_decode(std::string_view text);

// Splits at '&' (empty pieces skipped), then at the first '=' (none: the value is empty), reads
// '+' as a space and percent-decodes; byte runs that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace vorn
