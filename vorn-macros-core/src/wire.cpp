#include "wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>

#include "vorn/macros/error.h"
#include "vorn/macros/syntax/tokenize.h"

namespace vorn::macros::wire {
namespace {

enum Tag : uint8_t { kEnd = 0x00, kGroup = 0x01, kIdent = 0x02, kPunct = 0x03, kLiteral = 0x04, kSource = 0x05 };

// The kind of a tree: the index of its alternative in TokenTree's variant.
enum WireKind : size_t { kGroupKind = 0, kIdentKind = 1, kPunctKind = 2, kLiteralKind = 3 };

using Alternatives = std::remove_cvref_t<decltype(std::declval<TokenTree>().variant())>;
static_assert(std::is_same_v<std::variant_alternative_t<kGroupKind, Alternatives>, Group> &&
              std::is_same_v<std::variant_alternative_t<kIdentKind, Alternatives>, Ident> &&
              std::is_same_v<std::variant_alternative_t<kPunctKind, Alternatives>, Punct> &&
              std::is_same_v<std::variant_alternative_t<kLiteralKind, Alternatives>, Literal>);

WireKind kind(const TokenTree& t) { return static_cast<WireKind>(t.variant().index()); }

// The output buffer: grows geometrically, written through raw pointers.
class Bytes {
 public:
  Bytes() : buf_(4096) {}

  // `n` bytes at the end, to be written now.
  uint8_t* room(size_t n) {
    if (len_ + n > buf_.size()) [[unlikely]] grow(n);
    uint8_t* at = buf_.data() + len_;
    len_ += n;
    return at;
  }
  void u8(uint8_t v) { *room(1) = v; }
  static uint8_t* put_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    return at + 4;
  }
  static uint8_t* put(uint8_t* at, std::string_view s) {
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    return at + s.size();
  }
  size_t size() const { return len_; }
  // Drops what was written after `len`. REQUIRES: len <= size().
  void truncate(size_t len) { len_ = len; }
  uint8_t* at(size_t pos) { return buf_.data() + pos; }

  std::vector<uint8_t> take() {
    buf_.resize(len_);
    return std::move(buf_);
  }

 private:
  // Out of line: the writers inline room(), and a call's code is mostly out of the caches.
  [[gnu::noinline, gnu::cold]] void grow(size_t n) { buf_.resize(std::max(2 * buf_.size(), len_ + n)); }

  std::vector<uint8_t> buf_;
  size_t len_ = 0;
};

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

// Writes a token stream in the wire format. Runs of trees that source text can stand for (every
// span the call site, no invisible group) travel as text: the bridge turns each run into tokens
// with one parse instead of one call per token. A tree is rendered as source until it turns out
// not to be plain; what it wrote is then taken back, and a group is walked again for its parts: a
// tree before the first one that is not plain is written once per call-site group around it that
// turns out not to be plain, which the nesting of the templates bounds.
class Writer {
 public:
  void write(const TokenStream& tokens) { stream(tokens.trees()); }

  std::vector<uint8_t> take() { return out_.take(); }
  // The first identifier written, depth first, that the compiler would reject.
  const Ident* bad() const { return bad_; }

 private:
  // Where source text stands between two trees: one space, none after a joint punctuation mark
  // (so `::` and `'a` come back as they went) except where `//` or `/*` would start a comment.
  struct Gap {
    bool glue = true;  // at the start of a run or group, or after a joint mark
    char joint = 0;    // that joint mark
  };

  // Appends `t` as source text; false when a tree in it is not plain (what was appended is then to
  // be taken back by the caller). One copy of its code, as it is mostly cold.
  bool render(const TokenTree& t, Gap& gap) {
    static constexpr char kOpen[] = "({[";
    static constexpr char kClose[] = ")}]";
    const WireKind k = kind(t);
    const Punct* p = k == kPunctKind ? std::get_if<Punct>(&t.variant()) : nullptr;
    if (!gap.glue || (gap.joint == '/' && p != nullptr && (p->ch == '/' || p->ch == '*'))) out_.u8(' ');
    gap = Gap{false, 0};
    switch (k) {
      case kGroupKind: {
        const Group& g = *std::get_if<Group>(&t.variant());
        if (g.delimiter == Delimiter::None || g.span != Span::call_site() || g.span_open != Span::call_site() ||
            g.span_close != Span::call_site()) {
          return false;
        }
        auto d = static_cast<size_t>(g.delimiter);
        out_.u8(static_cast<uint8_t>(kOpen[d]));
        Gap inner;
        for (const TokenTree& c : g.tokens()) {
          if (!render(c, inner)) return false;
        }
        out_.u8(static_cast<uint8_t>(kClose[d]));
        return true;
      }
      case kIdentKind: {
        const Ident& i = *std::get_if<Ident>(&t.variant());
        if (i.span != Span::call_site()) return false;
        if (bad_ == nullptr && !is_valid_ident(i.name, i.raw)) bad_ = &i;
        uint8_t* at = out_.room(i.name.size() + (i.raw ? 2 : 0));
        if (i.raw) at = Bytes::put(at, "r#");
        Bytes::put(at, i.name);
        return true;
      }
      case kPunctKind:
        if (p->span != Span::call_site()) return false;
        out_.u8(static_cast<uint8_t>(p->ch));
        if (p->spacing == Spacing::Joint) gap = Gap{true, p->ch};
        return true;
      case kLiteralKind: {
        const Literal& l = *std::get_if<Literal>(&t.variant());
        if (l.span != Span::call_site()) return false;
        Bytes::put(out_.room(l.text.size()), l.text);
        return true;
      }
    }
    return false;
  }

  void stream(const std::vector<TokenTree>& trees) {
    size_t k = 0;
    while (k < trees.size()) {
      size_t start = out_.size();
      out_.room(5);  // tag 1 + length 4 + text
      Gap gap;
      size_t end = k;
      bool group = false;
      for (; end < trees.size(); ++end) {
        size_t at = out_.size();
        if (!render(trees[end], gap)) {
          out_.truncate(at);
          break;
        }
        group = group || kind(trees[end]) == kGroupKind;
      }
      // A lone identifier, mark or literal costs less as a token than as a parse of its own.
      if (end - k >= 2 || group) {
        uint8_t* at = out_.at(start);
        *at = kSource;
        Bytes::put_u32(at + 1, static_cast<uint32_t>(out_.size() - start - 5));
      } else {
        out_.truncate(start);
        if (end > k) item(trees[k]);
      }
      k = end;
      // The tree that ended the run cannot travel as text.
      if (k < trees.size()) item(trees[k++]);
    }
    out_.u8(kEnd);
  }

  // One tree as its own token (a group with its contents after it).
  void item(const TokenTree& tree) {
    switch (kind(tree)) {
      case kGroupKind: {
        const Group& g = *std::get_if<Group>(&tree.variant());
        uint8_t* at = out_.room(14);  // tag 1 + delimiter 1 + spans 3*4, then the contents
        *at++ = kGroup;
        *at++ = static_cast<uint8_t>(g.delimiter);
        at = Bytes::put_u32(at, g.span.id);
        at = Bytes::put_u32(at, g.span_open.id);
        Bytes::put_u32(at, g.span_close.id);
        stream(g.tokens().trees());
        break;
      }
      case kIdentKind: {
        const Ident& i = *std::get_if<Ident>(&tree.variant());
        if (bad_ == nullptr && !is_valid_ident(i.name, i.raw)) bad_ = &i;
        uint8_t* at = out_.room(10 + i.name.size());  // tag 1 + raw 1 + span 4 + length 4 + text
        *at++ = kIdent;
        *at++ = i.raw ? 1 : 0;
        at = Bytes::put_u32(at, i.span.id);
        at = Bytes::put_u32(at, static_cast<uint32_t>(i.name.size()));
        Bytes::put(at, i.name);
        break;
      }
      case kPunctKind: {
        const Punct& p = *std::get_if<Punct>(&tree.variant());
        uint8_t* at = out_.room(7);  // tag 1 + char 1 + spacing 1 + span 4
        *at++ = kPunct;
        *at++ = static_cast<uint8_t>(p.ch);
        *at++ = static_cast<uint8_t>(p.spacing);
        Bytes::put_u32(at, p.span.id);
        break;
      }
      case kLiteralKind: {
        const Literal& l = *std::get_if<Literal>(&tree.variant());
        uint8_t* at = out_.room(9 + l.text.size());  // tag 1 + span 4 + length 4 + text
        *at++ = kLiteral;
        at = Bytes::put_u32(at, l.span.id);
        at = Bytes::put_u32(at, static_cast<uint32_t>(l.text.size()));
        Bytes::put(at, l.text);
        break;
      }
    }
  }

  Bytes out_;
  const Ident* bad_ = nullptr;
};

}  // namespace

Expected<TokenStream, std::string> decode(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  TokenStream tokens = VORN_TRY(read_stream(in, 0));
  if (in.remaining() != 0) return unexpected(in.error("bytes after the token stream"));
  return tokens;
}

std::vector<uint8_t> encode(const TokenStream& tokens) {
  Writer out;
  out.write(tokens);
  if (const Ident* bad = out.bad()) {
    std::string name = bad->raw ? "r#" + bad->name : bad->name;
    Writer error;
    error.write(SpannedError(bad->span, fmt::format("`{}` is not a valid identifier", name)).to_compile_error());
    return error.take();
  }
  return out.take();
}

}  // namespace vorn::macros::wire
