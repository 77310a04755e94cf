/*
 * Builds, joins, prints and re-spans token trees, and makes the identifiers, marks and literals
 * that go into them. Groups hold their contents through a shared pointer to a const stream, so a
 * change below the top level means building new groups. Identifier constructors do not check
 * names; is_valid_ident is the separate check for that. String literals are escaped and repaired
 * to UTF-8 when they are made.
 */
#include "vorn/macros/token.h"

#include <array>
#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "vorn/core/utf8.h"

namespace vorn::macros {

// Changes this tree alone: a group gets all three of its own spans replaced, while the trees
// inside keep theirs. TokenStream::respanned is the one that reaches every depth.
void TokenTree::set_span(Span s) {
  std::visit(
      [s](auto& t) {
        t.span = s;
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, Group>) {
          t.span_open = s;
          t.span_close = s;
        }
      },
      v_);
}

void TokenStream::append(const TokenStream& other) {
  tokens_.insert(tokens_.end(), other.tokens_.begin(), other.tokens_.end());
}

void TokenStream::append(TokenStream&& other) {
  // Taking the other's storage keeps room reserved here only if it has as much.
  if (tokens_.empty() && other.tokens_.capacity() >= tokens_.capacity()) {
    tokens_ = std::move(other.tokens_);
    return;
  }
  // On this path the other stream keeps its element count, but its trees are moved-from.
  tokens_.insert(tokens_.end(), std::make_move_iterator(other.tokens_.begin()),
                 std::make_move_iterator(other.tokens_.end()));
}

namespace {

// Puts one space between trees except after a joint mark, so `::x` prints as `:: x`. The flag is
// local to each call: the contents of a group start without a space, and a joint mark at the end
// of a group does not glue what follows the closer.
void render(const TokenStream& ts, std::string& out) {
  bool glue = true;  // no space before the first token
  for (const TokenTree& t : ts) {
    if (!glue) out += ' ';
    glue = false;
    if (const Group* g = t.group()) {
      // Indexed by the Delimiter value, so the order must match the enum. An invisible group
      // prints its contents with nothing around them.
      static constexpr const char* kOpen[] = {"(", "{", "[", ""};
      static constexpr const char* kClose[] = {")", "}", "]", ""};
      auto d = static_cast<size_t>(g->delimiter);
      out += kOpen[d];
      render(g->tokens(), out);
      out += kClose[d];
    } else if (const Ident* i = t.ident()) {
      if (i->raw) out += "r#";
      out += i->name;
    } else if (const Punct* p = t.punct()) {
      out += p->ch;
      glue = p->spacing == Spacing::Joint;
    } else {
      out += t.literal()->text;
    }
  }
}

}  // namespace

std::string TokenStream::to_string() const {
  std::string out;
  render(*this, out);
  return out;
}

TokenStream TokenStream::respanned(Span s) const {
  TokenStream out;
  out.tokens_.reserve(tokens_.size());
  for (const TokenTree& t : tokens_) {
    if (const Group* g = t.group()) {
      // The inner stream is const and may be shared with other trees, so a new group is built
      // around a re-spanned copy instead of changing it in place.
      out.push(make_group(g->delimiter, g->tokens().respanned(s), s));
    } else {
      TokenTree copy = t;
      copy.set_span(s);
      out.push(std::move(copy));
    }
  }
  return out;
}

// The name is stored as given and marked not raw. Passing `r#x` does not make a raw identifier:
// the `#` stays in the name, and is_valid_ident then rejects it.
Ident make_ident(std::string_view name, Span span) { return Ident{std::string(name), false, span}; }

TokenTree make_group(Delimiter d, TokenStream inner, Span span) {
  return Group{d, std::make_shared<const TokenStream>(std::move(inner)), span, span, span};
}

TokenStream make_puncts(std::string_view op, Span span) {
  TokenStream out;
  // All marks but the last are joint, which keeps them one operator: `..=` becomes `.` joint, `.`
  // joint, `=` alone. An empty operator gives an empty stream.
  for (size_t i = 0; i < op.size(); ++i) {
    out.push(Punct{op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span});
  }
  return out;
}

namespace {

// Takes an unsigned byte so that the bytes of multi-byte UTF-8 characters, 0x80 and up, pass the
// first comparison and are copied unchanged.
bool needs_no_escape(unsigned char c) { return c >= 0x20 && c != 0x7f && c != '"' && c != '\\'; }

}  // namespace

Literal make_string_literal(std::string_view value, Span span) {
  // The compiler takes only UTF-8 token texts: a message that quotes outside bytes (a path) must
  // never make the bridge fail.
  std::string lossy;
  // The repaired text lives in `lossy`, declared outside the branch, because `value` is a view
  // into it for the rest of the function.
  if (!is_valid_utf8(value)) value = lossy = utf8_lossy(value);
  std::string text;
  text.reserve(value.size() + 2);
  text += '"';
  size_t i = 0;
  while (i < value.size()) {
    // A run of characters that need no escape goes in at once.
    size_t end = i;
    while (end < value.size() && needs_no_escape(static_cast<unsigned char>(value[end]))) ++end;
    text.append(value, i, end - i);
    // The run reached the end of the input, so there is no byte at `end` to escape.
    if (end == value.size()) break;
    auto c = static_cast<unsigned char>(value[end]);
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      default: text += fmt::format("\\u{{{:x}}}", c);
    }
    i = end + 1;
  }
  text += '"';
  return Literal{std::move(text), span};
}

Literal make_int_literal(uint64_t value, std::string_view suffix, Span span) {
  std::array<char, 20> digits;
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ec;  // 20 digits hold every uint64_t
  std::string text;
  text.reserve(static_cast<size_t>(end - digits.data()) + suffix.size());
  text.append(digits.data(), end);
  text.append(suffix);
  return Literal{std::move(text), span};
}

bool is_valid_ident(std::string_view name, bool raw) {
  if (name.empty()) return false;
  // A lone `_` is accepted, but `r#_` is not.
  if (name.size() == 1 && name[0] == '_') return !raw;
  // These words are refused only in raw form; without `r#` they pass as ordinary names.
  if (raw && (name == "self" || name == "super" || name == "crate" || name == "Self")) return false;
  // ASCII: XID_Start is the letters, XID_Continue the letters, digits and `_`. One pass over all
  // bytes without a branch on any of them: names are short and mostly valid.
  unsigned other = 0;  // bytes that are neither letters, digits nor `_`
  unsigned high = 0;   // bytes outside ASCII
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // Setting bit 0x20 maps `A`-`Z` onto `a`-`z`, so one range test covers both cases. Neighbours
    // stay outside: `@` becomes a backquote and `[` becomes `{`.
    auto lower = static_cast<unsigned char>(c | 0x20);
    bool word = (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '_';
    other |= word ? 0u : 1u;
    high |= c >> 7;
  }
  // Bytes outside ASCII also count in `other`, so it decides only when there are none. The digit
  // test rejects `1x`, whose bytes are all word characters.
  if (high == 0) return other == 0 && !(name[0] >= '0' && name[0] <= '9');
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  auto length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  bool first = true;
  while (i < length) {
    UChar32 c;
    // Advances `i` past one code point and sets `c` negative on ill-formed UTF-8, which makes the
    // name invalid.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    // `_` has to be allowed by hand at the start, as it is in XID_Continue but not in XID_Start.
    bool ok = first ? (c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START))
                    : u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
    if (!ok) return false;
    first = false;
  }
  return true;
}

}  // namespace vorn::macros
