#include "wire.h"

#include <fmt/format.h>

#include <optional>

#include "vorn/macros/error.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::wire {
namespace {

enum Tag : uint8_t { kEnd = 0x00, kGroup = 0x01, kIdent = 0x02, kPunct = 0x03, kLiteral = 0x04, kSource = 0x05 };

// Which trees source text can stand for: every span the call site, no invisible group. Each
// group's contents are looked at once, however deep it lies.
class Plainness {
 public:
  bool of(const TokenTree& tree) {
    if (tree.span() != Span::call_site()) return false;
    const Group* g = tree.group();
    if (g == nullptr) return true;
    if (g->delimiter == Delimiter::None || g->span_open != Span::call_site() || g->span_close != Span::call_site()) {
      return false;
    }
    const TokenStream* contents = g->stream.get();
    if (const bool* known = find(contents)) return *known;
    bool all = true;
    for (const TokenTree& t : *contents) all = of(t) && all;  // every group inside gets its entry
    insert(contents, all);
    return all;
  }

 private:
  // Open addressing over a power-of-two table, at most half full: no allocation per group.
  struct Slot {
    const TokenStream* key = nullptr;
    bool plain = false;
  };
  size_t home(const TokenStream* key) const {
    return (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15u >> 32 & (slots_.size() - 1);
  }
  const bool* find(const TokenStream* key) const {
    for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) return &slots_[i].plain;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }
  void insert(const TokenStream* key, bool plain) {
    if (2 * (used_ + 1) > slots_.size()) {
      std::vector<Slot> old(slots_.size() * 2);
      old.swap(slots_);
      used_ = 0;
      for (const Slot& s : old) {
        if (s.key != nullptr) insert(s.key, s.plain);
      }
    }
    size_t i = home(key);
    while (slots_[i].key != nullptr) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {key, plain};
    ++used_;
  }

  std::vector<Slot> slots_ = std::vector<Slot>(256);
  size_t used_ = 0;
};

// Source text that lexes back into `trees`: one space between tokens, none after a joint
// punctuation mark (so `::` and `'a` come back as they went), except where `//` or `/*` would
// start a comment. The first identifier the compiler would reject is kept in `*bad`.
void render_source(std::span<const TokenTree> trees, std::vector<uint8_t>& out, const Ident** bad) {
  static constexpr const char* kOpen[] = {"(", "{", "[", ""};
  static constexpr const char* kClose[] = {")", "}", "]", ""};
  auto put = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  bool glue = true;
  char joint = 0;
  for (const TokenTree& t : trees) {
    const Punct* p = t.punct();
    if (!glue || (joint == '/' && p != nullptr && (p->ch == '/' || p->ch == '*'))) out.push_back(' ');
    glue = false;
    joint = 0;
    if (const Group* g = t.group()) {
      auto d = static_cast<size_t>(g->delimiter);
      put(kOpen[d]);
      render_source(g->tokens().trees(), out, bad);
      put(kClose[d]);
    } else if (const Ident* i = t.ident()) {
      if (*bad == nullptr && !is_valid_ident(i->name, i->raw)) *bad = i;
      if (i->raw) put("r#");
      put(i->name);
    } else if (p != nullptr) {
      out.push_back(static_cast<uint8_t>(p->ch));
      if (p->spacing == Spacing::Joint) {
        glue = true;
        joint = p->ch;
      }
    } else {
      put(t.literal()->text);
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
      if (source_runs_ && plain_.of(tree)) {
        size_t end = k + 1;
        while (end < trees.size() && plain_.of(trees[end])) ++end;
        if (end - k >= 2 || tree.group() != nullptr) {
          u8(kSource);  // tag 1 + length 4 + text
          size_t at = out_.size();
          u32(0);
          render_source(std::span(trees).subspan(k, end - k), out_, &bad_);
          auto length = static_cast<uint32_t>(out_.size() - at - 4);
          for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(length >> (8 * i));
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
        if (bad_ == nullptr && !is_valid_ident(i->name, i->raw)) bad_ = i;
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
  // The first identifier written, depth first, that the compiler would reject.
  const Ident* bad() const { return bad_; }
  explicit Writer(bool source_runs) : source_runs_(source_runs) { out_.reserve(4096); }

 private:
  std::vector<uint8_t> out_;
  const Ident* bad_ = nullptr;
  bool source_runs_;
  Plainness plain_;
};

}  // namespace

Expected<TokenStream, std::string> decode(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  TokenStream tokens = VORN_TRY(read_stream(in, 0));
  if (in.remaining() != 0) return unexpected(in.error("bytes after the token stream"));
  return tokens;
}

std::vector<uint8_t> encode(const TokenStream& tokens) {
  Writer out(true);
  out.stream(tokens);
  if (const Ident* bad = out.bad()) {
    std::string name = bad->raw ? "r#" + bad->name : bad->name;
    Writer error(true);
    error.stream(SpannedError(bad->span, fmt::format("`{}` is not a valid identifier", name)).to_compile_error());
    return error.take();
  }
  return out.take();
}

}  // namespace vorn::macros::wire
