#include "vorn/macros/quote.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/core/bug.h"

namespace vorn::macros {

QuoteArg::QuoteArg(const std::vector<Ident>& list) {
  std::vector<TokenTree> trees;
  trees.reserve(list.size());
  for (const Ident& i : list) trees.emplace_back(i);
  v_ = Each{std::move(trees)};
}

QuoteArg::~QuoteArg() = default;

std::optional<std::span<const TokenTree>> QuoteArg::single() const {
  if (const auto* tree = std::get_if<TokenTree>(&v_)) return std::span<const TokenTree>(tree, 1);
  if (const auto* borrowed = std::get_if<const TokenStream*>(&v_)) return (*borrowed)->trees();
  if (const auto* movable = std::get_if<Movable>(&v_)) return movable->ts.trees();
  if (std::holds_alternative<Taken>(v_)) bug("quote: an argument moved into an earlier output is used again");
  return std::nullopt;
}

QuoteArg QuoteArg::each(std::vector<TokenTree> trees) { return QuoteArg(Each{std::move(trees), true}); }

std::optional<size_t> QuoteArg::list_size() const {
  if (elements_taken_) bug("quote: a list moved into an earlier output is used again");
  if (const auto* borrowed = std::get_if<const std::vector<TokenStream>*>(&v_)) return (*borrowed)->size();
  if (const auto* owned = std::get_if<std::vector<TokenStream>>(&v_)) return owned->size();
  if (const auto* each = std::get_if<Each>(&v_)) return each->trees.size();
  return std::nullopt;
}

std::span<const TokenTree> QuoteArg::element(size_t k) const {
  if (const auto* each = std::get_if<Each>(&v_)) return std::span<const TokenTree>(&each->trees[k], 1);
  if (const auto* borrowed = std::get_if<const std::vector<TokenStream>*>(&v_)) return (**borrowed)[k].trees();
  return std::get<std::vector<TokenStream>>(v_)[k].trees();
}

void QuoteArg::take_element_into(size_t k, TokenStream& out) const {
  if (auto* owned = std::get_if<std::vector<TokenStream>>(&v_)) {
    elements_taken_ = true;
    out.append(std::move((*owned)[k]));
    return;
  }
  if (auto* each = std::get_if<Each>(&v_); each != nullptr && each->movable) {
    elements_taken_ = true;
    out.push(std::move(each->trees[k]));
    return;
  }
  std::span<const TokenTree> trees = element(k);
  for (const TokenTree& t : trees) out.push(t);
}

void QuoteArg::take_into(TokenStream& out) const {
  if (auto* movable = std::get_if<Movable>(&v_)) {
    TokenStream ts = std::move(movable->ts);
    v_ = Taken{};
    out.append(std::move(ts));
    return;
  }
  std::span<const TokenTree> trees = *single();
  for (const TokenTree& t : trees) out.push(t);
}

namespace {

// A lexed template node, kept small: expanding a template walks all of its nodes, and between two
// macro calls the compiler's own work evicts them from the caches.
struct Node {
  enum class Kind : uint8_t { Token, Group, Placeholder, Repeat };
  // Token: the token, with the call-site span. Group without placeholders: the group, built once
  // with the call-site span. Placeholder: its name, as an identifier.
  TokenTree token = Punct{};
  std::vector<Node> children;     // Group, Repeat
  Kind kind = Kind::Token;
  Delimiter delimiter = Delimiter::None;  // Group
  bool constant = false;          // Group: without placeholders, so `token` holds it
  bool sole = false;              // Placeholder: named once in the template, outside repetitions
  bool sole_element = false;      // Placeholder: named once in the template, in one repetition
  char separator = 0;             // Repeat: its separator, or none
  mutable uint32_t arg_hint = 0;  // Placeholder: the index of its argument in the last quote
  // Constant group: the group at the other spans it was expanded at. A span is an index into the
  // span table of one call, so a group built for it serves every call.
  mutable std::unique_ptr<std::vector<std::pair<uint32_t, TokenTree>>> built_at;

  const std::string& name() const { return token.ident()->name; }
};

bool is_punct_char(char c) { return std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(c) != std::string_view::npos; }

bool is_ident_start(char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

class Lexer {
 public:
  explicit Lexer(std::string_view src) : s_(src) {}

  std::vector<Node> lex_all() {
    std::vector<Node> out = lex_until('\0');
    if (i_ < s_.size()) fail("unbalanced delimiter");
    std::unordered_map<std::string_view, int> uses, element_uses;
    count_uses(out, 0, uses, element_uses);
    mark_sole(out, uses, element_uses);
    return out;
  }

 private:
  // Uses of each placeholder; one inside a repetition counts as two. Uses of each element of a
  // list: one inside nested repetitions counts as two.
  static void count_uses(const std::vector<Node>& nodes, int repeats, std::unordered_map<std::string_view, int>& uses,
                         std::unordered_map<std::string_view, int>& element_uses) {
    for (const Node& n : nodes) {
      if (n.kind == Node::Kind::Placeholder) {
        uses[n.name()] += repeats > 0 ? 2 : 1;
        element_uses[n.name()] += repeats == 1 ? 1 : 2;
      }
      count_uses(n.children, repeats + (n.kind == Node::Kind::Repeat ? 1 : 0), uses, element_uses);
    }
  }

  static void mark_sole(std::vector<Node>& nodes, const std::unordered_map<std::string_view, int>& uses,
                        const std::unordered_map<std::string_view, int>& element_uses) {
    for (Node& n : nodes) {
      if (n.kind == Node::Kind::Placeholder) {
        n.sole = uses.at(n.name()) == 1;
        n.sole_element = element_uses.at(n.name()) == 1;
      }
      mark_sole(n.children, uses, element_uses);
    }
  }

  [[noreturn]] void fail(std::string_view why) const {
    bug(fmt::format("quote template: {} at offset {} in `{}`", why, i_, s_));
  }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  std::vector<Node> lex_until(char close) {
    std::vector<Node> out;
    for (;;) {
      skip_space();
      if (i_ >= s_.size()) {
        if (close != '\0') fail("missing closing delimiter");
        return out;
      }
      char c = s_[i_];
      if (c == ')' || c == ']' || c == '}') {
        if (c != close) fail("unbalanced delimiter");
        ++i_;
        return out;
      }
      out.push_back(lex_one());
    }
  }

  Node group(Delimiter d, char close) {
    Node n;
    n.kind = Node::Kind::Group;
    n.delimiter = d;
    ++i_;
    n.children = lex_until(close);
    return n;
  }

  Node lex_one() {
    char c = s_[i_];
    if (c == '(') return group(Delimiter::Parenthesis, ')');
    if (c == '[') return group(Delimiter::Bracket, ']');
    if (c == '{') return group(Delimiter::Brace, '}');
    if (c == '#' && i_ + 1 < s_.size()) {
      if (is_ident_start(s_[i_ + 1])) {
        ++i_;
        Node n;
        n.kind = Node::Kind::Placeholder;
        n.token = Ident{std::string(ident_text()), false, Span::call_site()};
        return n;
      }
      if (s_[i_ + 1] == '(') {
        ++i_;
        Node n = group(Delimiter::Parenthesis, ')');
        n.kind = Node::Kind::Repeat;
        skip_space();
        if (i_ < s_.size() && s_[i_] != '*' && is_punct_char(s_[i_])) {
          n.separator = s_[i_];
          ++i_;
          skip_space();
        }
        if (i_ >= s_.size() || s_[i_] != '*') fail("repetition without `*`");
        ++i_;
        return n;
      }
    }
    if (c == '"') return token(string_literal());
    if (c == '\'') {
      // A character literal `'x'` / `'\n'`, else a lifetime's quote.
      size_t end = i_ + 1 < s_.size() && s_[i_ + 1] == '\\' ? s_.find('\'', i_ + 3) : i_ + 2;
      if (end < s_.size() && s_[end] == '\'') {
        Literal l{std::string(s_.substr(i_, end + 1 - i_)), Span::call_site()};
        i_ = end + 1;
        return token(std::move(l));
      }
      ++i_;
      return token(Punct{'\'', Spacing::Joint, Span::call_site()});
    }
    if (c >= '0' && c <= '9') {
      size_t start = i_;
      while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
      return token(Literal{std::string(s_.substr(start, i_ - start)), Span::call_site()});
    }
    if (is_ident_start(c)) {
      std::string_view text = ident_text();
      bool raw = text == "r" && i_ < s_.size() && s_[i_] == '#' && i_ + 1 < s_.size() && is_ident_start(s_[i_ + 1]);
      if (raw) {
        ++i_;
        return token(Ident{std::string(ident_text()), true, Span::call_site()});
      }
      return token(Ident{std::string(text), false, Span::call_site()});
    }
    if (is_punct_char(c)) {
      ++i_;
      bool joint = i_ < s_.size() && is_punct_char(s_[i_]) && s_[i_] != '\'' && !(s_[i_] == '#' && i_ + 1 < s_.size() &&
                                                               (is_ident_start(s_[i_ + 1]) || s_[i_ + 1] == '('));
      return token(Punct{c, joint ? Spacing::Joint : Spacing::Alone, Span::call_site()});
    }
    fail("unexpected character");
  }

  std::string_view ident_text() {
    size_t start = i_;
    while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  Literal string_literal() {
    size_t start = i_++;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    if (i_ >= s_.size()) fail("unterminated string");
    ++i_;
    return Literal{std::string(s_.substr(start, i_ - start)), Span::call_site()};
  }

  static Node token(TokenTree t) {
    Node n;
    n.token = std::move(t);
    return n;
  }

  std::string_view s_;
  size_t i_ = 0;
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Builds every group without placeholders once: expansions at the call site share its tokens.
// Returns whether `nodes` hold no placeholder.
bool prebuild(std::vector<Node>& nodes) {
  bool constant = true;
  for (Node& n : nodes) {
    bool inner = prebuild(n.children);
    if (n.kind == Node::Kind::Group && inner) {
      TokenStream tokens;
      tokens.reserve(n.children.size());
      for (const Node& c : n.children) tokens.push(c.token);
      n.token = make_group(n.delimiter, std::move(tokens));
      n.constant = true;
      n.children.clear();
      n.children.shrink_to_fit();
    }
    constant = constant && inner && (n.kind == Node::Kind::Token || n.kind == Node::Kind::Group);
  }
  return constant;
}

const std::vector<Node>& lexed(std::string_view tmpl) {
  thread_local std::unordered_map<std::string, std::unique_ptr<const std::vector<Node>>, TextHash, std::equal_to<>>
      cache;
  // Templates are mostly literals, met again at the same address: a slot chosen by the address
  // finds them with one comparison of the text instead of hashing it.
  struct Recent {
    const char* data = nullptr;
    const std::string* text = nullptr;  // the cache's key
    const std::vector<Node>* nodes = nullptr;
  };
  thread_local std::array<Recent, 64> recent{};
  Recent& slot = recent[(reinterpret_cast<uintptr_t>(tmpl.data()) >> 3) % recent.size()];
  if (slot.data == tmpl.data() && *slot.text == tmpl) return *slot.nodes;
  auto it = cache.find(tmpl);
  if (it == cache.end()) {
    std::vector<Node> lexed = Lexer(tmpl).lex_all();
    prebuild(lexed);
    auto nodes = std::make_unique<const std::vector<Node>>(std::move(lexed));
    it = cache.emplace(std::string(tmpl), std::move(nodes)).first;
  }
  slot = Recent{tmpl.data(), &it->first, it->second.get()};
  return *it->second;
}

class Expander {
 public:
  Expander(QuoteArgs args, Span span) : args_(args), span_(span) {}

  // Expands `nodes` onto the end of `out`, grown at most once for them (geometrically, as `out`
  // may be filled by many expansions).
  void expand(const std::vector<Node>& nodes, TokenStream& out, std::optional<size_t> index) {
    size_t need = out.size() + output_size(nodes, index);
    size_t capacity = out.trees().capacity();
    if (need > capacity) out.reserve(std::max(need, 2 * capacity));
    emit(nodes, out, index);
  }

 private:
  void emit(const std::vector<Node>& nodes, TokenStream& out, std::optional<size_t> index) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::Kind::Token: {
          // Template tokens are lexed with the call-site span.
          if (span_ == Span::call_site()) {
            out.push(n.token);
          } else {
            TokenTree t = n.token;
            t.set_span(span_);
            out.push(std::move(t));
          }
          break;
        }
        case Node::Kind::Group: {
          if (n.constant) {
            out.push(built_at(n));
            break;
          }
          TokenStream inner;
          expand(n.children, inner, index);
          out.push(make_group(n.delimiter, std::move(inner), span_));
          break;
        }
        case Node::Kind::Placeholder: {
          const QuoteArg& a = arg(n);
          if (n.sole && a.single()) {
            a.take_into(out);
          } else if (n.sole_element && index && !a.single()) {
            a.take_element_into(*index, out);
          } else {
            for (const TokenTree& t : substitution(n, index)) out.push(t);
          }
          break;
        }
        case Node::Kind::Repeat: {
          size_t count = repeat_count(n.children);
          for (size_t k = 0; k < count; ++k) {
            if (k > 0 && n.separator != 0) out.push(Punct{n.separator, Spacing::Alone, span_});
            emit(n.children, out, k);
          }
          break;
        }
      }
    }
  }

  // The constant group `n` at this expansion's span.
  const TokenTree& built_at(const Node& n) const {
    if (span_ == Span::call_site()) return n.token;
    if (!n.built_at) n.built_at = std::make_unique<std::vector<std::pair<uint32_t, TokenTree>>>();
    auto& built = *n.built_at;
    for (const auto& [span, group] : built) {
      if (span == span_.id) return group;
    }
    if (built.size() >= 8) built.erase(built.begin());
    const Group& g = *n.token.group();
    return built.emplace_back(span_.id, make_group(g.delimiter, g.tokens().respanned(span_), span_)).second;
  }

  std::span<const TokenTree> substitution(const Node& n, std::optional<size_t> index) const {
    const QuoteArg& a = arg(n);
    if (auto trees = a.single()) return *trees;
    if (!index) bug(fmt::format("quote: list `#{}` used outside a repetition", n.name()));
    return a.element(*index);
  }

  // The number of trees that expanding `nodes` appends (groups count as one).
  size_t output_size(const std::vector<Node>& nodes, std::optional<size_t> index) const {
    size_t total = 0;
    for (const Node& n : nodes) {
      if (n.kind == Node::Kind::Placeholder) {
        total += substitution(n, index).size();
      } else if (n.kind == Node::Kind::Repeat) {
        size_t count = repeat_count(n.children);
        for (size_t k = 0; k < count; ++k) total += output_size(n.children, k) + (k > 0 && n.separator != 0 ? 1 : 0);
      } else {
        total += 1;
      }
    }
    return total;
  }

  // The argument that placeholder `n` names; where it was found last time is tried first, as a
  // template is mostly quoted with its arguments in the same order.
  const QuoteArg& arg(const Node& n) const {
    if (n.arg_hint < args_.size() && args_.begin()[n.arg_hint].first == n.name()) return args_.begin()[n.arg_hint].second;
    uint32_t k = 0;
    for (const auto& [key, value] : args_) {
      if (key == n.name()) {
        n.arg_hint = k;
        return value;
      }
      ++k;
    }
    bug(fmt::format("quote: no argument for `#{}`", n.name()));
  }

  // The common length of the lists named in `nodes` (at any depth outside nested repetitions).
  size_t repeat_count(const std::vector<Node>& nodes) const {
    std::optional<size_t> count;
    visit_lists(nodes, [&](std::string_view name, size_t n) {
      if (count && *count != n) bug(fmt::format("quote: lists of different lengths in repetition (`#{}`)", name));
      count = n;
    });
    if (!count) bug("quote: repetition without a list");
    return *count;
  }

  template <class F>
  void visit_lists(const std::vector<Node>& nodes, F&& f) const {
    for (const Node& n : nodes) {
      if (n.kind == Node::Kind::Placeholder) {
        if (auto size = arg(n).list_size()) f(n.name(), *size);
      } else if (n.kind == Node::Kind::Group) {
        visit_lists(n.children, f);
      }
    }
  }

  QuoteArgs args_;
  Span span_;
};

}  // namespace

// Not inlined into quote: one copy of the expander serves both.
[[gnu::noinline]] void quote_into(TokenStream& out, std::string_view tmpl, QuoteArgs args, Span span) {
  Expander(args, span).expand(lexed(tmpl), out, std::nullopt);
}

TokenStream quote(std::string_view tmpl, QuoteArgs args, Span span) {
  TokenStream out;
  quote_into(out, tmpl, args, span);
  return out;
}

}  // namespace vorn::macros
