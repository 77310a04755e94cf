#include "vorn/core/json_parse.h"

#include <set>
#include <vector>

namespace vorn::json {

JsonResult<Value> parse(std::string_view text) {
  std::vector<std::set<std::string>> objects;
  std::optional<std::string> duplicate;
  auto callback = [&](int, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
        objects.emplace_back();
        break;
      case Value::parse_event_t::object_end:
        if (!objects.empty()) objects.pop_back();
        break;
      case Value::parse_event_t::key:
        if (!objects.empty() && !objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  Value v = Value::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (v.is_discarded()) {
    // Parse again for the parser's message.
    try {
      Value again = Value::parse(text.begin(), text.end());
      static_cast<void>(again);
    } catch (const Value::parse_error& e) {
      std::string_view what = e.what();
      if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos) {
        what.remove_prefix(close + 2);
      }
      return unexpected(JsonError(std::string(what)));
    }
    return unexpected(JsonError("invalid JSON"));
  }
  if (duplicate) return unexpected(duplicate_field(*duplicate));
  return v;
}

}  // namespace vorn::json
