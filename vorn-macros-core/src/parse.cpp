/*
 * Implements the cursor that the syntax parsers read tokens through. The position is a stack of
 * frames: the bottom one is the stream itself, and each one above is an invisible group being read
 * as if its tokens stood in the enclosing stream. Peeking leaves the position alone, and the
 * `parse_` methods consume tokens only when they succeed, so a caller can try another form after a
 * failure. Tokens are borrowed, so the stream must outlive the parser.
 */
#include "vorn/macros/parse.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace vorn::macros {

namespace {

constexpr std::array<std::string_view, 53> kKeywords = {
    "_",     "abstract", "as",     "async",   "await", "become", "box",    "break",  "const",
    "continue", "crate", "do",     "dyn",     "else",  "enum",   "extern", "false",  "final",
    "fn",    "for",      "if",     "impl",    "in",    "let",    "loop",   "macro",  "match",
    "mod",   "move",     "mut",    "override", "priv", "pub",    "ref",    "return", "Self",
    "self",  "static",   "struct", "super",   "trait", "true",   "try",    "type",   "typeof",
    "unsafe", "unsized", "use",    "virtual", "where", "while",  "yield",  "gen"};

// Eight bytes are what one `uint64_t` holds; a longer keyword would need another packing.
constexpr size_t kMaxKeywordSize = 8;

// A name of up to eight bytes packed into one word, first byte lowest.
constexpr uint64_t pack(std::string_view name) {
  uint64_t v = 0;
  // Runs from the last character to the first, so the first ends up lowest: `as` (0x61, 0x73)
  // packs to 0x7361.
  for (size_t i = name.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(name[i]);
  return v;
}

// The keywords packed and sorted once, at compile time, for a binary search over words.
constexpr auto kPackedKeywords = [] {
  std::array<uint64_t, kKeywords.size()> packed{};
  for (size_t i = 0; i < kKeywords.size(); ++i) packed[i] = pack(kKeywords[i]);
  // The order is that of the packed numbers, not the alphabet, so a lookup has to search for a
  // packed name.
  std::sort(packed.begin(), packed.end());
  return packed;
}();

// The lookup relies on these facts: a longer keyword would lose bytes when packed, and a NUL would
// make two names pack alike.
static_assert(std::all_of(kKeywords.begin(), kKeywords.end(), [](std::string_view k) {
  return !k.empty() && k.size() <= kMaxKeywordSize && k.find('\0') == std::string_view::npos;
}));

}  // namespace

bool is_keyword(std::string_view name) {
  // No keyword holds a NUL, so a packed name equal to a keyword's is that keyword unless the
  // name ends in NULs.
  if (name.empty() || name.size() > kMaxKeywordSize || name.back() == '\0') return false;
  return std::binary_search(kPackedKeywords.begin(), kPackedKeywords.end(), pack(name));
}

ParseStream::ParseStream(const TokenStream& tokens, Span scope)
    : frames_{{&tokens, 0}}, scope_(scope) {}

const TokenTree* ParseStream::raw_current() const {
  // Looks at the top frame alone and does not enter groups, so it may return an invisible group;
  // null means that this frame is used up.
  const Frame& f = frames_.back();
  return f.pos < f.tokens->size() ? &(*f.tokens)[f.pos] : nullptr;
}

void ParseStream::advance_raw() {
  ++frames_.back().pos;
  ++consumed_;
  // Leave exhausted invisible groups, stepping over them in the enclosing stream.
  while (frames_.size() > 1 && frames_.back().pos >= frames_.back().tokens->size()) {
    // The group just left is itself one token of the enclosing frame, hence the extra step there.
    // That may exhaust the enclosing frame too, so the loop repeats. Afterwards only the bottom
    // frame can be at its end.
    frames_.pop_back();
    ++frames_.back().pos;
  }
}

// Out of line: only invisible groups take this path, and g++ 12 inlined into peek's fork warns
// falsely about the frames spilling to the heap.
[[gnu::noinline]] void ParseStream::enter_invisible() {
  // Loops because a group may begin with another one. Empty groups are stepped over rather than
  // entered, which keeps exhausted frames off the stack.
  for (;;) {
    const TokenTree* t = raw_current();
    if (t == nullptr || !t->is_group(Delimiter::None)) return;
    const TokenStream& inner = t->group()->tokens();
    if (inner.empty()) {
      advance_raw();
    } else {
      frames_.push_back({&inner, 0});
    }
  }
}

bool ParseStream::empty() const { return peek() == nullptr; }

// Counts tokens as `next` would deliver them. With `a`, an invisible group of `b c`, then `d`,
// `peek(2)` stops the fast loop at the group, and the fork walks past `a` and `b` and returns `c`.
const TokenTree* ParseStream::peek(size_t n) const {
  if (frames_.size() == 1) {  // fast path: no invisible group up to the token asked for
    const TokenStream& ts = *frames_[0].tokens;
    size_t p = frames_[0].pos;
    for (size_t i = 0; p < ts.size() && !ts[p].is_group(Delimiter::None); ++p, ++i) {
      if (i == n) return &ts[p];
    }
    if (p >= ts.size()) return nullptr;
  }
  // Walking a copy keeps this method const. The pointer returned stays valid after the copy is
  // gone, since it points into the borrowed tokens.
  ParseStream s = *this;
  for (size_t i = 0; i < n; ++i) {
    s.enter_invisible();
    if (s.raw_current() == nullptr) return nullptr;
    s.advance_raw();
  }
  s.enter_invisible();
  return s.raw_current();
}

bool ParseStream::peek_ident(std::string_view name, size_t n) const {
  const TokenTree* t = peek(n);
  return t != nullptr && t->is_ident(name);
}

bool ParseStream::peek_any_ident(size_t n) const {
  const TokenTree* t = peek(n);
  return t != nullptr && t->ident() != nullptr;
}

// An operator is a run of single-character tokens, each but the last joined to its successor. The
// last one's spacing is not checked, so `=` also matches the start of `==`. An empty `op` gives
// false.
bool ParseStream::peek_punct(std::string_view op) const {
  for (size_t i = 0; i < op.size(); ++i) {
    const TokenTree* t = peek(i);
    if (t == nullptr || !t->is_punct(op[i])) return false;
    if (i + 1 < op.size() && t->punct()->spacing != Spacing::Joint) return false;
  }
  return !op.empty();
}

bool ParseStream::peek_group(Delimiter d) const {
  // `peek` would step inside an invisible group and never return one, so this case needs the raw
  // token.
  if (d == Delimiter::None) {
    const TokenTree* t = raw_current();
    return t != nullptr && t->is_group(d);
  }
  const TokenTree* t = peek();
  return t != nullptr && t->is_group(d);
}

bool ParseStream::peek_literal() const {
  const TokenTree* t = peek();
  return t != nullptr && t->literal() != nullptr;
}

bool ParseStream::peek_lifetime() const {
  const TokenTree* t = peek();
  // A lifetime is two tokens, a joint quote and an identifier; a quote standing apart does not
  // count.
  if (t == nullptr || !t->is_punct('\'') || t->punct()->spacing != Spacing::Joint) return false;
  const TokenTree* name = peek(1);
  return name != nullptr && name->ident() != nullptr;
}

// The reference points into the underlying stream and outlives further moves of the cursor.
// Calling this at the end is an internal bug, so callers peek first.
const TokenTree& ParseStream::next() {
  if (frames_.size() == 1) {  // fast path: a token of the stream itself, not an invisible group
    Frame& f = frames_[0];
    if (f.pos < f.tokens->size() && !(*f.tokens)[f.pos].is_group(Delimiter::None)) {
      ++consumed_;
      return (*f.tokens)[f.pos++];
    }
  }
  enter_invisible();
  const TokenTree* t = raw_current();
  if (t == nullptr) bug("ParseStream::next at the end of the stream");
  // This may pop the frame `t` was found in, but the token belongs to the group's stream, not to
  // the frame.
  advance_raw();
  return *t;
}

void ParseStream::advance(size_t n) {
  for (size_t i = 0; i < n; ++i) next();
}

Span ParseStream::span() const {
  const TokenTree* t = peek();
  return t != nullptr ? t->span() : scope_;
}

SpannedError ParseStream::error(std::string_view message) const {
  if (const TokenTree* t = peek()) return SpannedError(t->span(), std::string(message));
  // No token is left to point at, so the scope's span is used and the message says that the input
  // ended.
  return SpannedError(scope_, fmt::format("unexpected end of input, {}", message));
}

ParseResult<Ident> ParseStream::parse_ident() {
  const TokenTree* t = peek();
  if (t != nullptr && t->ident() != nullptr) {
    const Ident& i = *t->ident();
    if (is_plain_ident(i)) {
      next();
      return i;
    }
    // `_` is left to the plain message below rather than being called a keyword.
    if (i.name != "_") return unexpected(error(fmt::format("expected identifier, found keyword `{}`", i.name)));
  }
  return unexpected(error("expected identifier"));
}

ParseResult<Ident> ParseStream::parse_any_ident() {
  const TokenTree* t = peek();
  // Keywords are accepted here, unlike in `parse_ident`; a bare `_` is still refused.
  if (t != nullptr && t->ident() != nullptr && (t->ident()->raw || t->ident()->name != "_")) {
    next();
    return *t->ident();
  }
  return unexpected(error("expected identifier"));
}

ParseResult<Ident> ParseStream::parse_keyword(std::string_view kw) {
  const TokenTree* t = peek();
  if (t != nullptr && t->is_ident(kw)) {
    next();
    return *t->ident();
  }
  return unexpected(error(fmt::format("expected `{}`", kw)));
}

ParseResult<Span> ParseStream::parse_punct(std::string_view op) {
  if (op.size() == 1) {  // one look at the next token
    const TokenTree* t = peek();
    if (t == nullptr || !t->is_punct(op[0])) return unexpected(error(fmt::format("expected `{}`", op)));
    Span first = t->span();
    next();
    return first;
  }
  if (!peek_punct(op)) return unexpected(error(fmt::format("expected `{}`", op)));
  // Read before advancing, because the result is the span of the operator's first character.
  Span first = peek()->span();
  advance(op.size());
  return first;
}

ParseResult<Literal> ParseStream::parse_literal() {
  const TokenTree* t = peek();
  if (t != nullptr && t->literal() != nullptr) {
    next();
    return *t->literal();
  }
  return unexpected(error("expected literal"));
}

ParseResult<Group> ParseStream::parse_group(Delimiter d) {
  // Indexed by the numeric value of the delimiter, so the names must follow the order of the enum.
  static constexpr std::string_view kNames[] = {"parentheses", "curly braces", "square brackets",
                                                "invisible group"};
  if (!peek_group(d)) {
    return unexpected(error(fmt::format("expected {}", kNames[static_cast<size_t>(d)])));
  }
  // Taken raw, since `next` would enter the group and return its first token instead.
  if (d == Delimiter::None) {
    const TokenTree* t = raw_current();
    advance_raw();
    return *t->group();
  }
  return *next().group();
}

ParseResult<TokenStream> ParseStream::parse_lifetime() {
  if (!peek_lifetime()) return unexpected(error("expected lifetime"));
  TokenStream out;
  out.push(next());
  out.push(next());
  return out;
}

// The closing delimiter becomes the scope, so an unexpected end inside `( ... )` is reported at
// the `)`.
ParseStream ParseStream::content(const Group& g) { return ParseStream(g.tokens(), g.span_close); }

TokenStream ParseStream::since(const ParseStream& from) const {
  // Replays `from` up to this position; both are forks of one stream. An invisible group that
  // this stream stands inside is entered, any other token is copied whole.
  auto same = [this](const ParseStream& s) {
    if (s.frames_.size() != frames_.size()) return false;
    for (size_t i = 0; i < frames_.size(); ++i) {
      if (s.frames_[i].tokens != frames_[i].tokens || s.frames_[i].pos != frames_[i].pos) return false;
    }
    return true;
  };
  auto inside = [this](const TokenStream* inner) {
    return std::any_of(frames_.begin() + 1, frames_.end(),
                       [inner](const Frame& f) { return f.tokens == inner; });
  };
  TokenStream out;
  ParseStream s = from;
  // A group copied whole counts as one token here but as several if this stream walked through it,
  // so the replay's count cannot exceed ours on the way. A larger count means the positions will
  // not meet, and the loop stops.
  while (!same(s) && s.consumed_ <= consumed_) {
    const TokenTree* t = s.raw_current();
    if (t == nullptr) break;
    // With `a` and an invisible group of `b c`, a stream standing after `b` gives `a b`; once it
    // is past `c`, it has left the group, which is then copied whole.
    if (t->is_group(Delimiter::None) && inside(t->group()->stream.get())) {
      s.frames_.push_back({t->group()->stream.get(), 0});
      continue;
    }
    out.push(*t);
    s.advance_raw();
  }
  return out;
}

TokenStream ParseStream::take_rest() {
  TokenStream out;
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    // Works from the innermost frame outward: inside a group of `a b` followed by `c`, after `a`,
    // the result is `b c`. Groups not yet entered are copied as they are.
    for (size_t i = f.pos; i < f.tokens->size(); ++i) out.push((*f.tokens)[i]);
    consumed_ += f.tokens->size() - f.pos;
    f.pos = f.tokens->size();
    // The bottom frame stays, exhausted, because the other methods rely on there being one.
    if (frames_.size() == 1) break;
    frames_.pop_back();
    ++frames_.back().pos;
  }
  return out;
}

ParseResult<void> ParseStream::expect_end() const {
  // Trailing invisible groups without tokens do not count as leftovers, as `peek` skips them.
  if (empty()) return {};
  return unexpected(error("unexpected token"));
}

}  // namespace vorn::macros
