#pragma once
// The number of parameters PostgreSQL will infer for a statement text: its highest `$N`.

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorn::postgres {

// The highest `$N` outside string constants ('...', E'...', dollar-quoted), quoted identifiers
// and comments; 0 without any. None when a number exceeds the protocol's 65535 parameters or a
// construct the count cannot follow appears (the caller then asks the server). One pass, no
// recursion: nested block comments are counted, not recursed into.
std::optional<std::size_t> count_parameters(std::string_view sql);

// False only for a text that plainly returns no rows: its first word is INSERT, UPDATE or
// DELETE and "returning" appears nowhere in it, in any case.
bool may_return_rows(std::string_view sql);

}  // namespace vorn::postgres
