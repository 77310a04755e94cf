#include "wire.h"

#include <fmt/format.h>

#include <optional>

#include "vorn/macros/error.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::wire {
namespace {

enum Tag : uint8_t { kEnd = 0x00, kGroup = 0x01, kIdent = 0x02, kPunct = 0x03, kLiteral = 0x04, kSource = 0x05 };

// A tree that source text can stand for: every span the call site, no invisible group.
bool is_plain(const TokenTree& tree) {
  if (tree.span() != Span::call_site()) return false;
  const Group* g = tree.group();
  if (g == nullptr) return true;
  if (g->delimiter == Delimiter::None || g->span_open != Span::call_site() || g->span_close != Span::call_site()) {
    return false;
  }
  for (const TokenTree& t : g->tokens()) {
    if (!is_plain(t)) return false;
  }
  return true;
}

// Source text that lexes back into `trees`: one space between tokens, none after a joint
// punctuation mark (so `::` and `'a` come back as they went), except where `//` or `/*` would
// start a comment.
void render_source(std::span<const TokenTree> trees, std::string& out) {
  static constexpr const char* kOpen[] = {"(", "{", "[", ""};
  static constexpr const char* kClose[] = {")", "}", "]", ""};
  bool glue = true;
  char joint = 0;
  for (const TokenTree& t : trees) {
    const Punct* p = t.punct();
    if (!glue || (joint == '/' && p != nullptr && (p->ch == '/' || p->ch == '*'))) out += ' ';
    glue = false;
    joint = 0;
    if (const Group* g = t.group()) {
      auto d = static_cast<size_t>(g->delimiter);
      out += kOpen[d];
      render_source(g->tokens().trees(), out);
      out += kClose[d];
    } else if (const Ident* i = t.ident()) {
      if (i->raw) out += "r#";
      out += i->name;
    } else if (p != nullptr) {
      out += p->ch;
      if (p->spacing == Spacing::Joint) {
        glue = true;
        joint = p->ch;
      }
    } else {
      out += t.literal()->text;
    }
  }
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - pos_; }
  std::string error(std::string_view what) const {
    return fmt::format("malformed token buffer at byte {}: {}", pos_, what);
  }

  std::optional<uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return bytes_[pos_++];
  }
  std::optional<uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + i];
    pos_ += 4;
    return v;
  }
  std::optional<Span> span() {
    auto id = u32();
    if (!id) return std::nullopt;
    return Span{*id};
  }
  std::optional<std::string> text() {
    auto len = u32();
    if (!len || remaining() < *len) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), *len);
    pos_ += *len;
    return s;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

bool is_punct_char(uint8_t c) {
  return std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(static_cast<char>(c)) != std::string_view::npos;
}

Expected<TokenStream, std::string> read_stream(Reader& in, std::size_t depth) {
  std::vector<TokenTree> trees;
  while (true) {
    auto tag = in.u8();
    if (!tag) return unexpected(in.error("missing end tag"));
    switch (*tag) {
      case kEnd:
        return TokenStream(std::move(trees));
      case kGroup: {
        auto delimiter = in.u8();
        if (!delimiter || *delimiter > static_cast<uint8_t>(Delimiter::None)) {
          return unexpected(in.error("bad group delimiter"));
        }
        auto span = in.span();
        auto open = in.span();
        auto close = in.span();
        if (!span || !open || !close) return unexpected(in.error("truncated group"));
        if (depth >= kMaxInputDepth) return unexpected(std::string(kInputTooDeep));
        TokenStream inner = VORN_TRY(read_stream(in, depth + 1));
        trees.push_back(Group{static_cast<Delimiter>(*delimiter), std::make_shared<const TokenStream>(std::move(inner)),
                              *span, *open, *close});
        break;
      }
      case kIdent: {
        auto raw = in.u8();
        auto span = in.span();
        auto name = in.text();
        if (!raw || *raw > 1 || !span || !name) return unexpected(in.error("bad identifier"));
        trees.push_back(Ident{std::move(*name), *raw == 1, *span});
        break;
      }
      case kPunct: {
        auto ch = in.u8();
        auto spacing = in.u8();
        auto span = in.span();
        if (!ch || !is_punct_char(*ch) || !spacing || *spacing > 1 || !span) {
          return unexpected(in.error("bad punctuation"));
        }
        trees.push_back(Punct{static_cast<char>(*ch), static_cast<Spacing>(*spacing), *span});
        break;
      }
      case kLiteral: {
        auto span = in.span();
        auto text = in.text();
        if (!span || !text) return unexpected(in.error("bad literal"));
        trees.push_back(Literal{std::move(*text), *span});
        break;
      }
      case kSource: {
        auto text = in.text();
        if (!text) return unexpected(in.error("bad source run"));
        auto parsed = syntax::tokenize(*text);
        if (!parsed) return unexpected(in.error("source run does not lex: " + parsed.error()));
        for (const TokenTree& t : *parsed) trees.push_back(t);
        break;
      }
      default:
        return unexpected(in.error(fmt::format("unknown tag {}", *tag)));
    }
  }
}

class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }

  void stream(const TokenStream& tokens) {
    const std::vector<TokenTree>& trees = tokens.trees();
    for (size_t k = 0; k < trees.size(); ++k) {
      const TokenTree& tree = trees[k];
      // A run of generated tokens travels as source text: the bridge turns it into tokens with
      // one parse instead of one call per token.
      if (source_runs_ && is_plain(tree)) {
        size_t end = k + 1;
        while (end < trees.size() && is_plain(trees[end])) ++end;
        if (end - k >= 2 || tree.group() != nullptr) {
          std::string text;
          render_source(std::span(trees).subspan(k, end - k), text);
          u8(kSource);  // tag 1 + length 4 + text
          this->text(text);
          k = end - 1;
          continue;
        }
      }
      if (const Group* g = tree.group()) {
        u8(kGroup);  // tag 1 + delimiter 1 + spans 3*4, then the contents
        u8(static_cast<uint8_t>(g->delimiter));
        u32(g->span.id), u32(g->span_open.id), u32(g->span_close.id);
        stream(g->tokens());
      } else if (const Ident* i = tree.ident()) {
        u8(kIdent);  // tag 1 + raw 1 + span 4 + length 4 + text
        u8(i->raw ? 1 : 0);
        u32(i->span.id);
        text(i->name);
      } else if (const Punct* p = tree.punct()) {
        u8(kPunct);  // tag 1 + char 1 + spacing 1 + span 4
        u8(static_cast<uint8_t>(p->ch));
        u8(static_cast<uint8_t>(p->spacing));
        u32(p->span.id);
      } else if (const Literal* l = tree.literal()) {
        u8(kLiteral);  // tag 1 + span 4 + length 4 + text
        u32(l->span.id);
        text(l->text);
      }
    }
    u8(kEnd);
  }

  std::vector<uint8_t> take() { return std::move(out_); }
  explicit Writer(bool source_runs) : source_runs_(source_runs) {}

 private:
  std::vector<uint8_t> out_;
  bool source_runs_;
};

// The first identifier, depth first, that the compiler would reject.
const Ident* find_invalid_ident(const TokenStream& tokens) {
  for (const TokenTree& tree : tokens) {
    if (const Group* g = tree.group()) {
      if (const Ident* bad = find_invalid_ident(g->tokens())) return bad;
    } else if (const Ident* i = tree.ident()) {
      if (!is_valid_ident(i->name, i->raw)) return i;
    }
  }
  return nullptr;
}

}  // namespace

Expected<TokenStream, std::string> decode(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  TokenStream tokens = VORN_TRY(read_stream(in, 0));
  if (in.remaining() != 0) return unexpected(in.error("bytes after the token stream"));
  return tokens;
}

std::vector<uint8_t> encode(const TokenStream& tokens) {
  Writer out(true);
  if (const Ident* bad = find_invalid_ident(tokens)) {
    std::string name = bad->raw ? "r#" + bad->name : bad->name;
    out.stream(SpannedError(bad->span, fmt::format("`{}` is not a valid identifier", name)).to_compile_error());
  } else {
    out.stream(tokens);
  }
  return out.take();
}

}  // namespace vorn::macros::wire
