#pragma once
// Percent-decoding and application/x-www-form-urlencoded pairs as the WHATWG URL standard reads
// and writes them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" and "+" stay. The
// result may be invalid UTF-8.
std::string percent_decode(std::string_view text);

// The name/value pairs of `text`: split at "&" (empty pieces skipped), at the first "=" (none:
// empty value), "+" read as a space, percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text);

// The form encoding of one name or value: ASCII letters, digits and "*-._" unchanged, a space
// as "+", every other byte as "%XX" (upper-case hexadecimal).
void append_form_urlencoded(std::string& out, std::string_view text);

}  // namespace vorn
