#pragma once
// Token trees as the compiler's procedural-macro interface hands them over: groups, identifiers,
// punctuation and literals, each tagged with a span id that the bridge resolves. Plain values;
// a group's contents are shared and immutable, so copying a tree is cheap. Not thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::macros {

// An index into the span table that the bridge keeps for one macro call. Ids 0 and 1 are reserved
// for the call-site and the mixed-site span; input tokens carry ids from 2 on.
struct Span {
  static constexpr uint32_t kCallSite = 0;
  static constexpr uint32_t kMixedSite = 1;

  uint32_t id = kCallSite;

  static Span call_site() { return {kCallSite}; }
  static Span mixed_site() { return {kMixedSite}; }
  bool operator==(const Span&) const = default;
};

enum class Delimiter : uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : uint8_t { Alone = 0, Joint = 1 };

class TokenStream;

struct Group {
  Delimiter delimiter = Delimiter::None;
  std::shared_ptr<const TokenStream> stream;  // never null
  Span span;        // the whole group
  Span span_open;   // the opening delimiter
  Span span_close;  // the closing delimiter

  const TokenStream& tokens() const { return *stream; }
};

struct Ident {
  std::string name;  // without any `r#`
  bool raw = false;
  Span span;
};

struct Punct {
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Span span;
};

// A literal as its source text (`"a\n"`, `r#"x"#`, `3usize`, `'c'`, `b"\x00"`).
struct Literal {
  std::string text;
  Span span;
};

class TokenTree {
 public:
  TokenTree(Group g) : v_(std::move(g)) {}
  TokenTree(Ident i) : v_(std::move(i)) {}
  TokenTree(Punct p) : v_(p) {}
  TokenTree(Literal l) : v_(std::move(l)) {}

  const Group* group() const { return std::get_if<Group>(&v_); }
  const Ident* ident() const { return std::get_if<Ident>(&v_); }
  const Punct* punct() const { return std::get_if<Punct>(&v_); }
  const Literal* literal() const { return std::get_if<Literal>(&v_); }

  // True for a non-raw identifier spelled `name`.
  bool is_ident(std::string_view name) const {
    const Ident* i = ident();
    return i != nullptr && !i->raw && i->name == name;
  }
  bool is_punct(char ch) const {
    const Punct* p = punct();
    return p != nullptr && p->ch == ch;
  }
  bool is_group(Delimiter d) const {
    const Group* g = group();
    return g != nullptr && g->delimiter == d;
  }

  Span span() const {
    return std::visit([](const auto& t) { return t.span; }, v_);
  }
  void set_span(Span s);

  const std::variant<Group, Ident, Punct, Literal>& variant() const { return v_; }

 private:
  std::variant<Group, Ident, Punct, Literal> v_;
};

class TokenStream {
 public:
  TokenStream() = default;
  TokenStream(std::vector<TokenTree> tokens) : tokens_(std::move(tokens)) {}

  bool empty() const { return tokens_.empty(); }
  size_t size() const { return tokens_.size(); }
  const TokenTree& operator[](size_t i) const { return tokens_[i]; }
  auto begin() const { return tokens_.begin(); }
  auto end() const { return tokens_.end(); }
  const std::vector<TokenTree>& trees() const { return tokens_; }

  void push(const TokenTree& t) { tokens_.push_back(t); }
  void push(TokenTree&& t) { tokens_.push_back(std::move(t)); }
  void reserve(size_t trees) { tokens_.reserve(trees); }
  void append(const TokenStream& other);
  void append(TokenStream&& other);

  // A readable rendering for tests and diagnostics: tokens separated by one space, except that a
  // joint punctuation mark is glued to what follows.
  std::string to_string() const;

  // Sets the span of every token, at every depth.
  TokenStream respanned(Span s) const;

 private:
  std::vector<TokenTree> tokens_;
};

// Builders for generated tokens (call-site span unless given).
Ident make_ident(std::string_view name, Span span = Span::call_site());
TokenTree make_group(Delimiter d, TokenStream inner, Span span = Span::call_site());
// `op` of one or more punctuation characters; all but the last are joint.
TokenStream make_puncts(std::string_view op, Span span = Span::call_site());
// A string literal whose value is `value`, escaped as the compiler expects.
Literal make_string_literal(std::string_view value, Span span = Span::call_site());
// An integer literal `value` with an optional suffix (`3usize`).
Literal make_int_literal(uint64_t value, std::string_view suffix = {}, Span span = Span::call_site());

// Whether the compiler accepts `name` as an identifier (raw or not): a Unicode XID_Start or `_`
// followed by XID_Continue characters; `_` alone is accepted, but not as a raw identifier, nor are
// `self`, `super`, `crate` and `Self`.
bool is_valid_ident(std::string_view name, bool raw);

}  // namespace vorn::macros
