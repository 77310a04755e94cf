#include "vorn/core/json_parse.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vorn::json {

namespace {

// The library's message without its "[json.exception.parse_error.101] " prefix.
std::string library_message(const Value::exception& e) {
  std::string_view what = e.what();
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Line and column (1-based, in bytes, as the library counts them) of the bracket that opens
// level `depth + 1`. REQUIRES: the text is valid JSON up to that bracket.
std::string position_beyond_depth(std::string_view text, std::size_t depth) {
  std::size_t level = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++level > depth) break;
    } else if ((c == ']' || c == '}') && level > 0) {
      --level;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

// Builds the tree from the parser's events, refusing to open a level beyond the bound and, when
// asked, a member name given twice. Each event that returns false ends the parse.
class TreeBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  TreeBuilder(Value& root, DuplicateKeys duplicates, std::size_t max_depth)
      : root_(root), duplicates_(duplicates), max_depth_(max_depth) {
    stack_.reserve(16);
  }

  bool null() { return put(Value(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(Value(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return put(Value(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(Value(v)) != nullptr; }
  bool string(string_t& v) { return put(Value(std::move(v))) != nullptr; }
  bool binary(binary_t& v) { return put(Value::binary(std::move(v))) != nullptr; }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    auto& members = stack_.back()->get_ref<Value::object_t&>();
    auto it = members.lower_bound(name);
    if (it != members.end() && it->first == name) {
      if (duplicates_ == DuplicateKeys::Reject) {
        failure_ = duplicate_field(name);
        return false;
      }
      slot_ = &it->second;
    } else {
      slot_ = &members.emplace_hint(it, std::move(name), nullptr)->second;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Value::exception& e) {
    failure_ = JsonError(library_message(e));
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::optional<JsonError>& failure() { return failure_; }

 private:
  // Places a finished value: the root, the next array element, or the member named last.
  Value* put(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      auto& elements = top.get_ref<Value::array_t&>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  // An open array or object stays where it was placed: its parent gets no new element until it
  // is closed.
  bool open(Value&& empty) {
    if (stack_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    stack_.push_back(put(std::move(empty)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  DuplicateKeys duplicates_;
  std::size_t max_depth_;
  std::vector<Value*> stack_;
  Value* slot_ = nullptr;
  bool too_deep_ = false;
  std::optional<JsonError> failure_;
};

}  // namespace

JsonResult<Value> parse(std::string_view text, DuplicateKeys duplicates, std::size_t max_depth) {
  Value root;
  TreeBuilder builder(root, duplicates, max_depth);
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Value::exception& e) {
    return unexpected(JsonError(library_message(e)));
  }
  if (ok) return root;
  if (builder.too_deep()) {
    return unexpected(JsonError(fmt::format("parse error at {}: nesting deeper than {} levels",
                                            position_beyond_depth(text, max_depth), max_depth)));
  }
  if (auto& failure = builder.failure()) return unexpected(std::move(*failure));
  return unexpected(JsonError("invalid JSON"));
}

}  // namespace vorn::json
