#include "vorn/core/json_parse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/utf8.h"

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

  TreeBuilder(Value& root, DuplicateKeys duplicates) : root_(root), duplicates_(duplicates) {}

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
    if (stack_.size() >= kMaxJsonDepth) {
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
  std::vector<Value*> stack_;
  Value* slot_ = nullptr;
  bool too_deep_ = false;
  std::optional<JsonError> failure_;
};


// A lexer for the texts the core mostly reads (no \u escapes, no fractions or exponents, no
// integers beyond 18 digits), feeding the same events to the same builder as the library's
// parser. It accepts valid JSON only; on anything else it gives up and the library parses the
// text again, so every syntax error carries the library's message.
class FastLexer {
 public:
  enum class Outcome { Done, Refused, GaveUp };

  explicit FastLexer(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  Outcome run(TreeBuilder& builder) {
    // Per open level: true for an object. The builder bounds the depth.
    std::vector<bool> objects;
    enum class Next { Value, AfterValue, Key } next = Next::Value;
    for (;;) {
      skip_space();
      if (next == Next::Key) {
        if (!at('"') || !read_string()) return Outcome::GaveUp;
        skip_space();
        if (!at(':')) return Outcome::GaveUp;
        ++p_;
        if (!builder.key(string_)) return Outcome::Refused;
        next = Next::Value;
        continue;
      }
      if (next == Next::AfterValue) {
        if (objects.empty()) return p_ == end_ ? Outcome::Done : Outcome::GaveUp;
        if (p_ == end_) return Outcome::GaveUp;
        char c = *p_++;
        if (c == ',') {
          next = objects.back() ? Next::Key : Next::Value;
        } else if (c == (objects.back() ? '}' : ']')) {
          objects.pop_back();
          builder.end_array();  // the builder closes either kind alike
        } else {
          return Outcome::GaveUp;
        }
        continue;
      }
      if (p_ == end_) return Outcome::GaveUp;
      bool ok = true;
      switch (*p_) {
        case '{':
        case '[': {
          bool object = *p_++ == '{';
          if (!(object ? builder.start_object(0) : builder.start_array(0))) return Outcome::Refused;
          objects.push_back(object);
          skip_space();
          if (at(object ? '}' : ']')) {
            ++p_;
            objects.pop_back();
            builder.end_array();
            next = Next::AfterValue;
          } else {
            next = object ? Next::Key : Next::Value;
          }
          continue;
        }
        case '"':
          if (!read_string()) return Outcome::GaveUp;
          ok = builder.string(string_);
          break;
        case 't':
          if (!literal("true")) return Outcome::GaveUp;
          ok = builder.boolean(true);
          break;
        case 'f':
          if (!literal("false")) return Outcome::GaveUp;
          ok = builder.boolean(false);
          break;
        case 'n':
          if (!literal("null")) return Outcome::GaveUp;
          ok = builder.null();
          break;
        default:
          if (!read_integer(builder, ok)) return Outcome::GaveUp;
      }
      if (!ok) return Outcome::Refused;
      next = Next::AfterValue;
    }
  }

 private:
  bool at(char c) const { return p_ != end_ && *p_ == c; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // An integer as the library reads it: unsigned unless negative. A leading zero, a fraction, an
  // exponent or more than 18 digits is left to the library.
  bool read_integer(TreeBuilder& builder, bool& ok) {
    bool negative = *p_ == '-';
    const char* digits = p_ + (negative ? 1 : 0);
    const char* q = digits;
    std::uint64_t n = 0;
    while (q != end_ && *q >= '0' && *q <= '9' && q - digits < 19) n = n * 10 + static_cast<unsigned>(*q++ - '0');
    std::ptrdiff_t count = q - digits;
    if (count == 0 || count > 18 || (*digits == '0' && (count > 1 || negative))) return false;
    if (q != end_ && (*q == '.' || *q == 'e' || *q == 'E')) return false;
    p_ = q;
    ok = negative ? builder.number_integer(-static_cast<std::int64_t>(n)) : builder.number_unsigned(n);
    return true;
  }

  // The string at the opening quote into string_; plain escapes only, UTF-8 checked.
  bool read_string() {
    ++p_;
    string_.clear();
    const char* run = p_;
    bool high = false;
    for (;;) {
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\') {
        string_.append(run, p_);
        if (c == '"') break;
        if (++p_ == end_) return false;
        switch (*p_) {
          case '"': string_ += '"'; break;
          case '\\': string_ += '\\'; break;
          case '/': string_ += '/'; break;
          case 'b': string_ += '\b'; break;
          case 'f': string_ += '\f'; break;
          case 'n': string_ += '\n'; break;
          case 'r': string_ += '\r'; break;
          case 't': string_ += '\t'; break;
          default: return false;
        }
        run = ++p_;
        continue;
      }
      if (c < 0x20) return false;
      high |= c >= 0x80;
      ++p_;
    }
    ++p_;
    return !high || is_valid_utf8(string_);
  }

  const char* p_;
  const char* end_;
  std::string string_;
};

}  // namespace

JsonResult<Value> parse(std::string_view text, DuplicateKeys duplicates) {
  Value root;
  std::optional<TreeBuilder> builder(std::in_place, root, duplicates);
  bool ok = false;
  switch (FastLexer(text).run(*builder)) {
    case FastLexer::Outcome::Done:
      return root;
    case FastLexer::Outcome::Refused:
      break;
    case FastLexer::Outcome::GaveUp:
      root = nullptr;
      builder.emplace(root, duplicates);
      try {
        ok = Value::sax_parse(text.begin(), text.end(), &*builder);
      } catch (const Value::exception& e) {
        return unexpected(JsonError(library_message(e)));
      }
      if (ok) return root;
  }
  if (builder->too_deep()) {
    return unexpected(JsonError(fmt::format("parse error at {}: nesting deeper than {} levels",
                                            position_beyond_depth(text, kMaxJsonDepth), kMaxJsonDepth)));
  }
  if (auto& failure = builder->failure()) return unexpected(std::move(*failure));
  return unexpected(JsonError("invalid JSON"));
}

}  // namespace vorn::json
