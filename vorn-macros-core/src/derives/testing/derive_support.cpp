#include "derives/testing/derive_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "testing/tokenize.h"
#include "vorn/macros/syntax/parse_syntax.h"

namespace vorn::macros::derives::testing {

namespace {

class Pretty {
 public:
  std::string take() { return std::move(out_); }

  void stream(const TokenStream& ts, bool in_block) {
    int angles = 0;  // open `<` on this line, so that commas of generic arguments stay on it
    for (size_t i = 0; i < ts.size(); ++i) {
      const TokenTree& t = ts[i];
      if (const Group* g = t.group()) {
        group(*g, i > 0 && ts[i - 1].is_punct('#'));
        if (g->delimiter == Delimiter::Brace) {
          angles = 0;
          bool glued = i + 1 < ts.size() && ts[i + 1].punct() && std::string_view(";,.?").find(ts[i + 1].punct()->ch) != std::string_view::npos;
          if (glued) {
            glue_ = true;
          } else {
            newline();
          }
        }
      } else if (const Punct* p = t.punct()) {
        bool arrow = i > 0 && ts[i - 1].punct() && ts[i - 1].punct()->spacing == Spacing::Joint &&
                     (ts[i - 1].is_punct('-') || ts[i - 1].is_punct('='));
        if (p->ch == '<') ++angles;
        if (p->ch == '>' && !arrow && angles > 0) --angles;
        word(std::string(1, p->ch));
        glue_ = p->spacing == Spacing::Joint;
        if (p->ch == ';' || (p->ch == ',' && in_block && angles == 0)) {
          newline();
          angles = 0;
        }
      } else if (const Ident* id = t.ident()) {
        word(id->raw ? "r#" + id->name : id->name);
      } else {
        word(t.literal()->text);
      }
    }
  }

 private:
  void group(const Group& g, bool attribute) {
    switch (g.delimiter) {
      case Delimiter::Brace:
        word("{");
        newline();
        ++indent_;
        stream(g.tokens(), true);
        newline();
        --indent_;
        word("}");
        return;
      case Delimiter::Parenthesis:
        word("(" + g.tokens().to_string() + ")");
        return;
      case Delimiter::Bracket:
        word("[" + g.tokens().to_string() + "]");
        if (attribute) newline();
        return;
      case Delimiter::None:
        word(g.tokens().to_string());
        return;
    }
  }

  void word(const std::string& s) {
    if (line_start_) {
      out_.append(static_cast<size_t>(indent_) * 2, ' ');
      line_start_ = false;
    } else if (!glue_) {
      out_ += ' ';
    }
    out_ += s;
    glue_ = false;
  }

  void newline() {
    if (!line_start_) out_ += '\n';
    line_start_ = true;
    glue_ = false;
  }

  std::string out_;
  int indent_ = 0;
  bool line_start_ = true;
  bool glue_ = false;
};

// The source as a flat list of token texts, with where each span id starts and ends in it.
struct FlatSource {
  std::vector<std::string> atoms;
  std::map<uint32_t, size_t> starts, ends;

  void add(const TokenStream& ts) {
    for (const TokenTree& t : ts) {
      if (const Group* g = t.group()) {
        static constexpr const char* kOpen[] = {"(", "{", "[", ""};
        static constexpr const char* kClose[] = {")", "}", "]", ""};
        auto d = static_cast<size_t>(g->delimiter);
        mark(g->span, atoms.size(), std::nullopt);
        mark(g->span_open, atoms.size(), atoms.size());
        atoms.push_back(kOpen[d]);
        add(g->tokens());
        mark(g->span_close, atoms.size(), atoms.size());
        ends[g->span.id] = atoms.size();
        atoms.push_back(kClose[d]);
      } else {
        mark(t.span(), atoms.size(), atoms.size());
        if (const Punct* p = t.punct()) atoms.push_back(std::string(1, p->ch));
        if (const Ident* id = t.ident()) atoms.push_back(id->raw ? "r#" + id->name : id->name);
        if (const Literal* l = t.literal()) atoms.push_back(l->text);
      }
    }
  }

  void mark(Span s, size_t start, std::optional<size_t> end) {
    starts.emplace(s.id, start);
    if (end) ends.emplace(s.id, *end);
  }
};

}  // namespace

syntax::DeriveInput parse_item(const TokenStream& tokens) {
  auto parsed = syntax::parse_all(tokens, syntax::parse_derive_input);
  if (!parsed) throw std::invalid_argument("test item does not parse: " + parsed.error().message());
  return std::move(parsed).value();
}

std::string pretty(const TokenStream& tokens) {
  Pretty p;
  p.stream(tokens, false);
  return p.take();
}

std::string describe_error(const SpannedError& error, const TokenStream& source) {
  FlatSource flat;
  flat.add(source);
  std::string at = "<call site>";
  auto s = flat.starts.find(error.messages().front().start.id);
  auto e = flat.ends.find(error.messages().front().end.id);
  if (s != flat.starts.end() && e != flat.ends.end() && s->second <= e->second) {
    at.clear();
    for (size_t i = s->second; i <= e->second; ++i) {
      if (!at.empty() && !flat.atoms[i].empty()) at += ' ';
      at += flat.atoms[i];
    }
  }
  return "error: " + error.message() + "\nat: " + at + "\n";
}

std::string expand(Expander expander, std::string_view source) {
  TokenStream tokens = vorn::macros::testing::tokenize(source);
  syntax::DeriveInput input = parse_item(tokens);
  DeriveResult out = expander(input);
  if (!out) return describe_error(out.error(), tokens);
  return pretty(*out);
}

void check_golden(Expander expander, const std::string& path) {
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  struct Case {
    std::string name, input, expected;
  };
  std::vector<Case> cases;
  std::string line;
  bool in_expected = false;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back({line.substr(4), "", ""});
      in_expected = false;
    } else if (cases.empty()) {
      continue;
    } else if (line == "---" && !in_expected) {
      in_expected = true;
    } else {
      (in_expected ? cases.back().expected : cases.back().input) += line + "\n";
    }
  }
  ASSERT_FALSE(cases.empty()) << path << " holds no cases";
  const char* bless = std::getenv("VORN_BLESS");
  std::ostringstream blessed;
  for (Case& c : cases) {
    std::string actual = expand(expander, c.input);
    if (bless && std::string(bless) == "1") {
      blessed << "=== " << c.name << "\n" << c.input << "---\n" << actual << "\n";
    } else {
      while (c.expected.size() >= 2 && c.expected.ends_with("\n\n")) c.expected.pop_back();
      EXPECT_EQ(actual, c.expected) << "case `" << c.name << "` of " << path;
    }
  }
  if (bless && std::string(bless) == "1") {
    std::string text = blessed.str();
    text.pop_back();
    std::ofstream(path) << text;
  }
}

}  // namespace vorn::macros::derives::testing
