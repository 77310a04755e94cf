#include "wire.h"

#include <fmt/format.h>

#include <optional>

#include "vorn/macros/error.h"

namespace vorn::macros::wire {
namespace {

enum Tag : uint8_t { kEnd = 0x00, kGroup = 0x01, kIdent = 0x02, kPunct = 0x03, kLiteral = 0x04 };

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

Expected<TokenStream, std::string> read_stream(Reader& in) {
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
        TokenStream inner = VORN_TRY(read_stream(in));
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
    for (const TokenTree& tree : tokens) {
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

 private:
  std::vector<uint8_t> out_;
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
  TokenStream tokens = VORN_TRY(read_stream(in));
  if (in.remaining() != 0) return unexpected(in.error("bytes after the token stream"));
  return tokens;
}

std::vector<uint8_t> encode(const TokenStream& tokens) {
  Writer out;
  if (const Ident* bad = find_invalid_ident(tokens)) {
    std::string name = bad->raw ? "r#" + bad->name : bad->name;
    out.stream(SpannedError(bad->span, fmt::format("`{}` is not a valid identifier", name)).to_compile_error());
  } else {
    out.stream(tokens);
  }
  return out.take();
}

}  // namespace vorn::macros::wire
