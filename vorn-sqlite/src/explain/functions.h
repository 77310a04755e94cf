#pragma once
// Result types of SQLite's built-in SQL functions as its documentation gives them, looked up by
// the name a Function or aggregate row's P4 shows ("abs(1)"). Immutable; safe from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::sqlite::explain {

struct FunctionResult {
  enum class Type : std::uint8_t {
    Integer,
    Float,
    Text,
    Blob,
    Arg,          // the first argument's type
    Numeric,      // the first argument's type when it is a number, else REAL (abs)
    TextOrBlob,   // BLOB when the first argument is one, else TEXT (substr)
    IntOrFloat,   // INTEGER when the first argument is an integer, else REAL (sum)
    Unknown,      // any storage class
  };
  enum class Nulls : std::uint8_t {
    Never,     // never NULL
    FromArgs,  // NULL only when an argument is NULL
    FirstArg,  // NULL only when the first argument is NULL
    Always,    // may be NULL whatever the arguments
  };
  Type type;
  Nulls nulls;
};

// The name and argument count of a P4 text "name(n)"; the count is -1 for a variable number of
// arguments, and none when the text has no such form.
struct FunctionName {
  std::string_view name;
  std::optional<int> arguments;
};
FunctionName parse_function_name(std::string_view p4);

// The built-in scalar function `name`, or none for a function SQLite does not document.
std::optional<FunctionResult> scalar_function(std::string_view name);

// The built-in aggregate or window function `name`; for the Nulls of aggregates, the argument
// is the value of each row stepped (FromArgs: NULL when no row with a non-NULL value was).
std::optional<FunctionResult> aggregate_function(std::string_view name);

}  // namespace vorn::sqlite::explain
