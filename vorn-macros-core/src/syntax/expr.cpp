// Expressions with full operator precedence. Only the top of the tree is kept as structure
// (casts, invisible groups, parentheses, arrays, literals, paths); everything else is tokens.
// Blocks, match arms and struct-literal fields are kept as their brace groups.

#include <optional>
#include <string_view>

#include "syntax/internal.h"

namespace vorn::macros::syntax {
namespace detail {
namespace {

using ExprKind = Expr::Kind;

// Binding power, loosest first.
enum class Prec { Any, Assign, Range, Or, And, Compare, BitOr, BitXor, BitAnd, Shift, Arith, Term, Cast };

// How a parsed operand constrains what may follow it.
enum class Form { Plain, Range, Compare };

// What the operand parsers pass to each other: the expression built so far, and what parse_binary
// needs to know to continue it or stop.
struct Node {
  Expr expr;
  Form form = Form::Plain;
  bool stale = false;  // `expr` is ExprKind::Other whose tokens are still to be taken (see settle)
};

// The length of `text` is also the number of trees to skip, since each operator character is a
// punct of its own: `<<=` advances by 3.
struct BinOp {
  std::string_view text;
  Prec prec;
};

// Longest first, so that `<<=` is not read as `<<` or `<`.
constexpr BinOp kBinOps[] = {
    {"<<=", Prec::Assign}, {">>=", Prec::Assign}, {"&&", Prec::And},     {"||", Prec::Or},
    {"==", Prec::Compare}, {"!=", Prec::Compare}, {"<=", Prec::Compare}, {">=", Prec::Compare},
    {"+=", Prec::Assign},  {"-=", Prec::Assign},  {"*=", Prec::Assign},  {"/=", Prec::Assign},
    {"%=", Prec::Assign},  {"^=", Prec::Assign},  {"&=", Prec::Assign},  {"|=", Prec::Assign},
    {"<<", Prec::Shift},   {">>", Prec::Shift},   {"+", Prec::Arith},    {"-", Prec::Arith},
    {"*", Prec::Term},     {"/", Prec::Term},     {"%", Prec::Term},     {"^", Prec::BitXor},
    {"&", Prec::BitAnd},   {"|", Prec::BitOr},    {"<", Prec::Compare},  {">", Prec::Compare},
    {"=", Prec::Assign},
};

// The binary operator at the front of `in`, if any. `=>`, `->` and `..` are not binary operators.
std::optional<BinOp> peek_binop(const ParseStream& in) {
  // peek_punct also matches the front of a longer operator, so without this check `=>` would be
  // taken for `=` and `->` for `-`.
  if (in.peek_punct("=>") || in.peek_punct("->") || in.peek_punct("..")) return std::nullopt;
  for (const BinOp& op : kBinOps) {
    if (in.peek_punct(op.text)) return op;
  }
  return std::nullopt;
}

// The binding power of what follows an operand.
Prec peek_precedence(const ParseStream& in) {
  // Any is the loosest level, so returning it for a comma, a closing end or any other token makes
  // the loop in parse_binop_rhs stop.
  if (auto op = peek_binop(in)) return op->prec;
  if (in.peek_punct("..")) return Prec::Range;
  if (in.peek_ident("as")) return Prec::Cast;
  return Prec::Any;
}

// Decides whether an optional operand is present, as after `..`, `return` or `break`. Operators
// that share a first character with a prefix are ruled out: `-` may begin an operand, `-=` and
// `->` may not. Keywords other than `as` and `else` count as a beginning, and the parser called
// next judges them.
bool can_begin_expr(const ParseStream& in) {
  const TokenTree* t = in.peek();
  if (t == nullptr) return false;
  if (in.peek_group(Delimiter::None) || t->group() != nullptr || t->literal() != nullptr) return true;
  if (t->ident() != nullptr) return !t->is_ident("as") && !t->is_ident("else");
  return (in.peek_punct("!") && !in.peek_punct("!=")) ||
         (in.peek_punct("-") && !in.peek_punct("-=") && !in.peek_punct("->")) ||
         (in.peek_punct("*") && !in.peek_punct("*=")) || (in.peek_punct("|") && !in.peek_punct("|=")) ||
         (in.peek_punct("&") && !in.peek_punct("&=")) || in.peek_punct("..") ||
         (in.peek_punct("<") && !in.peek_punct("<=") && !in.peek_punct("<<=")) || peek_path_sep(in) ||
         in.peek_lifetime() || in.peek_punct("#");
}

// Builds a node for a form whose structure isn't kept: the parts have been parsed to check them
// and find the end, and the tokens from `start` up to `in` are all that remains.
Node other(const ParseStream& in, const ParseStream& start, Form form = Form::Plain) {
  Node n;
  n.expr.kind = ExprKind::Other;
  n.expr.tokens = consumed_since(in, start);
  n.form = form;
  return n;
}

// An operation whose tokens are taken once, when the operand chain ends, so that a long chain
// (`a + b + c ...`, `a.b.c ...`) costs linear time.
Node pending(Form form) {
  Node n;
  n.form = form;
  n.stale = true;
  return n;
}

// `start` must be where the whole chain began, not its last operand, because the tokens are taken
// from there. A node that already has its tokens is left alone.
void settle(Node& n, const ParseStream& in, const ParseStream& start) {
  if (!n.stale) return;
  n.expr.tokens = consumed_since(in, start);
  n.stale = false;
}

SpannedError too_deep(const ParseStream& in) { return in.error(kExprTooDeep); }

ParseResult<Node> parse_ambiguous(ParseStream& in, bool allow_struct);
ParseResult<Node> parse_unary(ParseStream& in, bool allow_struct);
ParseResult<Node> parse_binary(ParseStream& in, const ParseStream& start, Node lhs, bool allow_struct,
                               Prec base);

// The right operand of a binary operator of precedence `prec`, with any tighter operators.
ParseResult<Node> parse_binop_rhs(ParseStream& in, bool allow_struct, Prec prec) {
  // For `a + b * c` this is called after `+`: it reads `b`, sees that `*` binds tighter, and lets
  // parse_binary extend the operand to `b * c`. An equal level ends the operand, so `a - b - c`
  // groups from the left; assignment is the exception, so `a = b = c` groups from the right.
  ParseStream start = in;
  Node rhs = VORN_TRY(parse_unary(in, allow_struct));
  while (true) {
    Prec next = peek_precedence(in);
    if (!(next > prec || (next == prec && prec == Prec::Assign))) break;
    size_t before = in.position();
    rhs = VORN_TRY(parse_binary(in, start, std::move(rhs), allow_struct, next));
    // In `a = ..b = c` the operand `..b` is a range, for which parse_binary returns without
    // consuming anything; the second `=` would then keep this loop running forever.
    if (in.position() == before) break;  // e.g. a range cannot continue as an operand
  }
  return rhs;
}

// The end of a range after `..` or `..=` (consumed); `..` may stand alone.
ParseResult<void> parse_range_end(ParseStream& in, bool inclusive, bool allow_struct) {
  // `..` may lack an end, but `..=` and `...` may not. Where struct literals are barred, a brace
  // belongs to the surrounding construct: in `for i in 0.. {}` it is the loop body.
  if (!inclusive && (in.empty() || in.peek_punct(",") || in.peek_punct(";") ||
                     (in.peek_punct(".") && !in.peek_punct("..")) ||
                     (!allow_struct && in.peek_group(Delimiter::Brace)) || !can_begin_expr(in)))
    return {};
  // Takes operators tighter than a range, so `a..b + 1` ends at `b + 1`, while an `=` after it is
  // left to the caller.
  VORN_TRY(parse_binop_rhs(in, allow_struct, Prec::Range));
  return {};
}

// Consumes `..`, `..=` or `...`; returns whether the range is inclusive.
bool parse_range_limits(ParseStream& in) {
  // These must be tried first, since `..` matches the front of both and would leave the third
  // character behind.
  if (in.peek_punct("..=") || in.peek_punct("...")) {
    in.advance(3);
    return true;
  }
  in.advance(2);
  return false;
}

// Looks without consuming. A `..` after the type is let through, so `x as u8..y` can go on as a
// range.
ParseResult<void> check_cast_followers(const ParseStream& in) {
  if (in.peek_punct(".") && !in.peek_punct(".."))
    return unexpected(in.error("casts cannot be followed by a method call"));
  if (in.peek_punct("?")) return unexpected(in.error("casts cannot be followed by `?`"));
  if (in.peek_group(Delimiter::Bracket)) return unexpected(in.error("casts cannot be followed by indexing"));
  return {};
}

// Extends `lhs` with operators of level `base` or tighter, in a loop, so that a long chain costs
// no recursion. In `a + b * c < d` from Any, `+` takes `b * c` as its right side, then `<` takes
// `d`, and the result has the form Compare. `start` must be the position where `lhs` began.
ParseResult<Node> parse_binary(ParseStream& in, const ParseStream& start, Node lhs, bool allow_struct,
                               Prec base) {
  DepthGuard guard;
  if (!guard.ok()) return unexpected(too_deep(in));
  int casts = 0;  // each cast nests its operand one level deeper
  // A finished range takes no further operator, so in `a..b..c` the second `..` is left in the
  // stream.
  while (lhs.form != Form::Range) {
    std::optional<BinOp> op = peek_binop(in);
    if (op && op->prec == Prec::Assign) {
      // Assign is the level just above Any, so an assignment is accepted here only for a base of
      // Any or Assign.
      if (Prec::Assign < base) break;
      in.advance(op->text.size());
      VORN_TRY(parse_binop_rhs(in, allow_struct, Prec::Assign));
      lhs = pending(Form::Plain);
    } else if (Prec::Range >= base && in.peek_punct("..")) {
      bool inclusive = parse_range_limits(in);
      VORN_TRY(parse_range_end(in, inclusive, allow_struct));
      lhs = pending(Form::Range);
    } else if (op) {
      if (op->prec < base) break;
      // After `a < b` the form is Compare, and another comparison is refused. `(a < b) == c`
      // passes because a parenthesized node has the form Plain, and so does `a < b && c < d`
      // because `&&` resets the form.
      if (op->prec == Prec::Compare && lhs.form == Form::Compare)
        return unexpected(in.error("comparison operators cannot be chained"));
      in.advance(op->text.size());
      VORN_TRY(parse_binop_rhs(in, allow_struct, op->prec));
      lhs = pending(op->prec == Prec::Compare ? Form::Compare : Form::Plain);
    } else if (Prec::Cast >= base && in.peek_ident("as")) {
      // `x as A as B` nests one expression inside another without recursing, so the DepthGuard
      // above doesn't see it; this counter applies the same limit to the tree being built.
      if (++casts > DepthGuard::kMaxDepth) return unexpected(too_deep(in));
      // Must come before `as` is consumed: an operand whose tokens are still to be taken would
      // otherwise include the `as`.
      settle(lhs, in, start);
      in.advance();
      Type target = VORN_TRY(parse_type(in, false));
      VORN_TRY(check_cast_followers(in));
      Node cast;
      cast.expr.kind = ExprKind::Cast;
      cast.expr.inner = std::make_shared<const Expr>(std::move(lhs.expr));
      cast.expr.cast_type = std::move(target);
      // Taken from `start`, so the cast's tokens cover the operand, `as` and the type, while
      // `inner` keeps the operand's own.
      cast.expr.tokens = consumed_since(in, start);
      lhs = std::move(cast);
    } else {
      break;
    }
  }
  settle(lhs, in, start);
  return lhs;
}

// Parses a full expression of any precedence. With `allow_struct` false a brace after a path isn't
// read as a struct literal, which keeps the body of `if x { .. }` out of the condition.
ParseResult<Node> parse_ambiguous(ParseStream& in, bool allow_struct) {
  DepthGuard guard;
  if (!guard.ok()) return unexpected(too_deep(in));
  ParseStream start = in;
  Node lhs = VORN_TRY(parse_unary(in, allow_struct));
  return parse_binary(in, start, std::move(lhs), allow_struct, Prec::Any);
}

// A whole group's contents as one expression.
ParseResult<Expr> parse_expr_in(const Group& g) {
  // Inside delimiters a brace can't be mistaken for an outer body, so struct literals are allowed
  // again whatever the surrounding context says. Tokens left after the expression are an error.
  ParseStream content = ParseStream::content(g);
  Node inner = VORN_TRY(parse_ambiguous(content, true));
  VORN_TRY(content.expect_end());
  return std::move(inner.expr);
}

ParseResult<std::vector<Expr>> parse_list_in(const Group& g) {
  ParseStream content = ParseStream::content(g);
  return parse_expr_list(content);
}

// `(a)`, `(a,)`, `(a, b)`, `()`.
ParseResult<Node> parse_paren(ParseStream& in, const ParseStream& start) {
  // Only `(a)` keeps its structure. `()` and tuples are checked element by element and then kept
  // as tokens.
  Group g = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
  ParseStream content = ParseStream::content(g);
  if (content.empty()) return other(in, start);
  Node first = VORN_TRY(parse_ambiguous(content, true));
  if (content.empty()) {
    Node paren;
    paren.expr.kind = ExprKind::Paren;
    paren.expr.inner = std::make_shared<const Expr>(std::move(first.expr));
    paren.expr.group = std::move(g);
    paren.expr.tokens = consumed_since(in, start);
    return paren;
  }
  // A second element needs a comma before it, so `(a b)` fails here. For `(a,)` nothing follows
  // the comma, and the empty rest is a valid list.
  VORN_TRY(content.parse_punct(","));
  VORN_TRY(parse_expr_list(content));
  return other(in, start);
}

// `[a, b]` or `[x; n]`.
ParseResult<Node> parse_array(ParseStream& in, const ParseStream& start) {
  // A list keeps its elements, and `[]` is an Array with none. The repeat form `[x; n]` becomes
  // Other, so an Array node's `elems` can be read as the full contents.
  Group g = VORN_TRY(in.parse_group(Delimiter::Bracket));
  ParseStream content = ParseStream::content(g);
  Node array;
  array.expr.kind = ExprKind::Array;
  if (!content.empty()) {
    Node first = VORN_TRY(parse_ambiguous(content, true));
    if (content.peek_punct(";")) {
      content.advance();
      VORN_TRY(parse_ambiguous(content, true));
      VORN_TRY(content.expect_end());
      return other(in, start);
    }
    array.expr.elems.push_back(std::move(first.expr));
    if (!content.empty()) {
      VORN_TRY(content.parse_punct(","));
      for (Expr& e : VORN_TRY(parse_expr_list(content))) array.expr.elems.push_back(std::move(e));
    }
  }
  array.expr.group = std::move(g);
  array.expr.tokens = consumed_since(in, start);
  return array;
}

// `|a, b: T| body`, `move || body`, `async move |x| body`, `|x| -> T { .. }`, `for<'a> |x| ..`.
ParseResult<Node> parse_closure(ParseStream& in, const ParseStream& start, bool allow_struct) {
  // The modifiers are optional but must come in this order, the same one peek_closure uses.
  VORN_TRY(parse_bound_lifetimes(in));
  if (in.peek_ident("static")) in.advance();
  if (in.peek_ident("async")) in.advance();
  if (in.peek_ident("move")) in.advance();
  if (in.peek_punct("||")) {
    in.advance(2);
  } else {
    VORN_TRY(in.parse_punct("|"));
    while (!in.peek_punct("|")) {
      VORN_TRY(parse_outer_attributes(in));
      VORN_TRY(parse_pattern(in, false));
      // A `::` here isn't the start of a type annotation, although its first character is the
      // same.
      if (in.peek_punct(":") && !in.peek_punct("::")) {
        in.advance();
        VORN_TRY(parse_type(in, true));
      }
      // The last parameter needs no comma. After a trailing one, as in `|a,|`, the loop condition
      // sees the closing bar instead.
      if (in.peek_punct("|")) break;
      VORN_TRY(in.parse_punct(","));
    }
    in.advance();
  }
  // With a return type the body has to be a block. Without one it is a full expression, so the
  // body of `|x| x + 1` is `x + 1`.
  if (in.peek_punct("->")) {
    in.advance(2);
    VORN_TRY(parse_type(in, false));
    VORN_TRY(parse_block(in));
  } else {
    VORN_TRY(parse_ambiguous(in, allow_struct));
  }
  return other(in, start);
}

// `if c {..} else if d {..} else {..}`, as a loop rather than a recursion over `else if`.
ParseResult<Node> parse_if(ParseStream& in, const ParseStream& start) {
  while (true) {
    VORN_TRY(in.parse_keyword("if"));
    VORN_TRY(parse_expr_no_struct(in));
    VORN_TRY(parse_block(in));
    if (!in.peek_ident("else")) break;
    in.advance();
    // Leaves the `if` in the stream, since the next round begins by parsing that keyword. A long
    // `else if` chain therefore adds no recursion depth.
    if (in.peek_ident("if")) continue;
    if (!in.peek_group(Delimiter::Brace)) return unexpected(in.error("expected `if` or curly braces"));
    in.advance();
    break;
  }
  return other(in, start);
}

// `let pat = expr` in a condition.
ParseResult<Node> parse_let(ParseStream& in, const ParseStream& start, bool allow_struct) {
  // The caller has seen `let`, so it is skipped unchecked.
  in.advance();
  VORN_TRY(parse_pattern(in, true));
  VORN_TRY(in.parse_punct("="));
  ParseStream rhs_start = in;
  Node rhs = VORN_TRY(parse_unary(in, allow_struct));
  // Stops at operators looser than a comparison. In `let Some(x) = a && b` the value is `a`, and
  // `&&` is left to the outer chain, where the whole `let` is its left operand.
  VORN_TRY(parse_binary(in, rhs_start, std::move(rhs), allow_struct, Prec::Compare));
  return other(in, start);
}

// Works on a copy, so the caller's stream doesn't move. A `for` followed by `<` may be a closure
// binder or a loop whose pattern begins with a qualified path; if the binder doesn't parse, the
// answer is no.
bool peek_closure(const ParseStream& in) {
  ParseStream ahead = in;
  // A closure binder `for<'a>` comes first.
  if (ahead.peek_ident("for") && ahead.peek(1) != nullptr && ahead.peek(1)->is_punct('<') &&
      !parse_bound_lifetimes(ahead))
    return false;
  // `i` counts the modifiers present: for `async move |x|` it reaches 2 and the tree there is `|`.
  // For `async move { .. }` that tree is a group, so the block form is told apart.
  size_t i = 0;
  if (ahead.peek_ident("static", i)) ++i;
  if (ahead.peek_ident("async", i)) ++i;
  if (ahead.peek_ident("move", i)) ++i;
  const TokenTree* t = ahead.peek(i);
  return t != nullptr && t->is_punct('|');
}

// `'label: loop {..}` and the other labelled forms.
ParseResult<void> parse_labelled(ParseStream& in) {
  VORN_TRY(in.parse_lifetime());
  VORN_TRY(in.parse_punct(":"));
  if (in.peek_group(Delimiter::Brace) || in.peek_ident("loop") || in.peek_ident("while") ||
      in.peek_ident("for"))
    return {};
  return unexpected(in.error("expected `loop`, `while`, `for` or a block after a label"));
}

// Handles the three things that begin with a path: a macro call, a struct literal, and the path
// alone. The first two become Other, so a Path node holds nothing but the path.
ParseResult<Node> parse_path_expr(ParseStream& in, const ParseStream& start, bool allow_struct) {
  bool qualified = in.peek_punct("<");
  if (qualified) {
    VORN_TRY(parse_qualified_path(in, PathStyle::Expr));
  } else {
    VORN_TRY(parse_path_with_style(in, PathStyle::Expr));
  }
  if (!qualified && in.peek_punct("!") && !in.peek_punct("!=")) {
    // The `!` is consumed only once a visible group is known to follow; otherwise `in` still
    // stands before it and the path ends there.
    ParseStream ahead = in;
    ahead.advance();
    const TokenTree* body = ahead.peek();
    if (body != nullptr && body->group() != nullptr && !ahead.peek_group(Delimiter::None)) {
      in = ahead;
      in.advance();
      return other(in, start);
    }
  }
  if (allow_struct && in.peek_group(Delimiter::Brace)) {
    in.advance();  // struct literal; its fields are kept as tokens
    return other(in, start);
  }
  Node path;
  path.expr.kind = ExprKind::Path;
  path.expr.tokens = consumed_since(in, start);
  return path;
}

// `handled` false means that nothing was consumed and the returned node is a placeholder the
// caller must ignore. parse_atom tries closures first, so `for<'a> |x|`, `static ||` and `async
// move ||` don't arrive here as loops or blocks.
ParseResult<Node> parse_keyword_expr(ParseStream& in, const ParseStream& start, bool allow_struct,
                                     bool& handled) {
  handled = true;
  if (in.peek_ident("if")) return parse_if(in, start);
  if (in.peek_ident("match")) {
    in.advance();
    VORN_TRY(parse_expr_no_struct(in));
    VORN_TRY(parse_block(in));
    return other(in, start);
  }
  if (in.peek_ident("loop")) {
    in.advance();
    VORN_TRY(parse_block(in));
    return other(in, start);
  }
  if (in.peek_ident("while")) {
    in.advance();
    VORN_TRY(parse_expr_no_struct(in));
    VORN_TRY(parse_block(in));
    return other(in, start);
  }
  if (in.peek_ident("for")) {
    in.advance();
    VORN_TRY(parse_pattern(in, true));
    VORN_TRY(in.parse_keyword("in"));
    VORN_TRY(parse_expr_no_struct(in));
    VORN_TRY(parse_block(in));
    return other(in, start);
  }
  if (in.peek_ident("let")) return parse_let(in, start, allow_struct);
  // These words count as block keywords only directly before a brace. Otherwise they fall through
  // and the later checks in parse_atom decide.
  if ((in.peek_ident("unsafe") || in.peek_ident("const") || in.peek_ident("try")) && in.peek(1) != nullptr &&
      in.peek(1)->is_group(Delimiter::Brace)) {
    in.advance(2);
    return other(in, start);
  }
  if (in.peek_ident("async") && !peek_closure(in)) {
    in.advance();
    if (in.peek_ident("move")) in.advance();
    VORN_TRY(parse_block(in));
    return other(in, start);
  }
  if (in.peek_ident("return") || in.peek_ident("yield") || in.peek_ident("become") || in.peek_ident("box")) {
    // `become` and `box` must have an operand, while a bare `return` or `yield` is complete. Where
    // struct literals are barred, a following brace isn't taken as the operand, because it opens
    // the body of the construct around it.
    bool needs_operand = in.peek_ident("become") || in.peek_ident("box");
    in.advance();
    if (needs_operand || (can_begin_expr(in) && !(!allow_struct && in.peek_group(Delimiter::Brace))))
      VORN_TRY(parse_ambiguous(in, allow_struct));
    return other(in, start);
  }
  if (in.peek_ident("break") || in.peek_ident("continue")) {
    bool is_break = in.peek_ident("break");
    in.advance();
    // The label is taken before a value is looked for, since a lifetime can also begin a labelled
    // block. In `break 'a 1` the label is `'a` and the value `1`; `continue` takes no value.
    if (in.peek_lifetime()) VORN_TRY(in.parse_lifetime());
    if (is_break && can_begin_expr(in) && !(!allow_struct && in.peek_group(Delimiter::Brace)))
      VORN_TRY(parse_ambiguous(in, allow_struct));
    return other(in, start);
  }
  handled = false;
  return Node{};
}

// The order of the tests matters: `true` and `false` are identifiers and must be caught before
// paths, and closures come before the keywords they share a first word with. Prefix operators and
// trailers are left to parse_unary and parse_trailers.
ParseResult<Node> parse_atom(ParseStream& in, bool allow_struct) {
  ParseStream start = in;
  if (in.peek_group(Delimiter::None)) {
    Group g = VORN_TRY(in.parse_group(Delimiter::None));
    Node group;
    group.expr.kind = ExprKind::Group;
    // The contents must be one complete expression. It stays in `inner`, separate from the group,
    // so an operator outside can't regroup what is inside.
    group.expr.inner = std::make_shared<const Expr>(VORN_TRY(parse_expr_in(g)));
    group.expr.group = std::move(g);
    group.expr.tokens = consumed_since(in, start);
    return group;
  }
  if (in.peek_literal() || in.peek_ident("true") || in.peek_ident("false")) {
    in.advance();
    Node lit;
    lit.expr.kind = ExprKind::Lit;
    lit.expr.tokens = consumed_since(in, start);
    return lit;
  }
  if (in.peek_group(Delimiter::Parenthesis)) return parse_paren(in, start);
  if (in.peek_group(Delimiter::Bracket)) return parse_array(in, start);
  if (in.peek_group(Delimiter::Brace)) {
    in.advance();
    return other(in, start);
  }
  if (peek_closure(in)) return parse_closure(in, start, allow_struct);
  if (in.peek_lifetime()) {
    VORN_TRY(parse_labelled(in));
    VORN_TRY(parse_atom(in, allow_struct));
    return other(in, start);
  }
  bool handled = false;
  Node keyword = VORN_TRY(parse_keyword_expr(in, start, allow_struct, handled));
  if (handled) return keyword;
  if (in.peek_ident("_")) {
    in.advance();
    return other(in, start);
  }
  if (in.peek_punct("..")) {
    bool inclusive = parse_range_limits(in);
    VORN_TRY(parse_range_end(in, inclusive, allow_struct));
    // The Range form tells parse_binary not to extend `..b` with a further operator.
    return other(in, start, Form::Range);
  }
  if ((in.peek_punct("<") && !in.peek_punct("<=")) || peek_path_sep(in) || peek_path_ident(in))
    return parse_path_expr(in, start, allow_struct);
  return unexpected(in.error("expected expression"));
}

// `.await`, `.0`, `.field`, `.method::<T>(args)` after the `.` (consumed).
ParseResult<void> parse_member(ParseStream& in) {
  if (in.peek_literal()) {
    // A tuple index; `x.0.1` arrives as the float literal `0.1`.
    in.advance();
    return {};
  }
  // Accepts keywords too, so `.await` takes the same way as a field name.
  VORN_TRY(in.parse_any_ident());
  bool turbofish = false;
  if (peek_path_sep(in)) {
    in.advance(2);
    VORN_TRY(parse_generic_arguments(in));
    turbofish = true;
  }
  // Without parentheses this is a plain field access. Generic arguments commit to a call, so
  // `.f::<T>` with nothing after it is an error.
  if (in.peek_group(Delimiter::Parenthesis)) {
    Group args = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
    VORN_TRY(parse_list_in(args));
  } else if (turbofish) {
    return unexpected(in.error("expected parentheses"));
  }
  return {};
}

// Calls, indexing, `?` and member accesses after an atom.
ParseResult<Node> parse_trailers(ParseStream& in, const ParseStream& start, Node atom) {
  // `start` is the atom's first token, after any prefix operator, so `-a.b` negates `a.b`. An atom
  // without trailers is returned with its structure; the first trailer turns it into Other.
  Node e = std::move(atom);
  while (true) {
    if (in.peek_group(Delimiter::Parenthesis)) {
      Group args = VORN_TRY(in.parse_group(Delimiter::Parenthesis));
      VORN_TRY(parse_list_in(args));
    } else if (in.peek_group(Delimiter::Bracket)) {
      Group index = VORN_TRY(in.parse_group(Delimiter::Bracket));
      VORN_TRY(parse_expr_in(index));
    } else if (in.peek_punct("?")) {
      in.advance();
    } else if (in.peek_punct(".") && !in.peek_punct("..")) {
      in.advance();
      VORN_TRY(parse_member(in));
    } else {
      settle(e, in, start);
      return e;
    }
    // Drops the structure but keeps the form. The tokens wait for settle, because taking them
    // after each step of `a.b.c` would copy the front of the chain again and again.
    e = pending(e.form);
  }
}

// Parses one operand with its attributes, prefix operators and trailers, but no binary operator:
// `-a + b` gives `-a` here. Each prefix recurses, so a long run of them is stopped by the depth
// limit.
ParseResult<Node> parse_unary(ParseStream& in, bool allow_struct) {
  DepthGuard guard;
  if (!guard.ok()) return unexpected(too_deep(in));
  ParseStream start = in;
  std::vector<Attribute> attrs = VORN_TRY(parse_outer_attributes(in));
  // An invisible group is an operand of its own: `⟦-x⟧` must not be read as a negation here.
  bool group = in.peek_group(Delimiter::None);
  Node node;
  if (!group && in.peek_punct("&") && !in.peek_punct("&=")) {
    // The second `&` of `&&x` is a token of its own and starts the operand.
    in.advance();
    // `raw` is a modifier only when `const` or `mut` follows; in `&raw` alone it is an ordinary
    // name and is left for the operand.
    if (in.peek_ident("raw") && (in.peek_ident("const", 1) || in.peek_ident("mut", 1))) {
      in.advance(2);
    } else if (in.peek_ident("mut")) {
      in.advance();
    }
    VORN_TRY(parse_unary(in, allow_struct));
    node = other(in, start);
  } else if (!group &&
             ((in.peek_punct("*") && !in.peek_punct("*=")) || (in.peek_punct("!") && !in.peek_punct("!=")) ||
              (in.peek_punct("-") && !in.peek_punct("-=") && !in.peek_punct("->")))) {
    in.advance();
    VORN_TRY(parse_unary(in, allow_struct));
    node = other(in, start);
  } else {
    ParseStream atom_start = in;
    Node atom = VORN_TRY(parse_atom(in, allow_struct));
    node = VORN_TRY(parse_trailers(in, atom_start, std::move(atom)));
  }
  if (!attrs.empty()) {
    attrs.insert(attrs.end(), node.expr.attrs.begin(), node.expr.attrs.end());
    node.expr.attrs = std::move(attrs);
    // The node's tokens begin after the attributes, so they are taken again from `start` to
    // include them.
    node.expr.tokens = consumed_since(in, start);
  }
  return node;
}

}  // namespace

// For conditions, match subjects and loop sources, where the next brace must be left for the body:
// in `if a == b { .. }` the expression ends at `b`.
ParseResult<Expr> parse_expr_no_struct(ParseStream& in) {
  Node n = VORN_TRY(parse_ambiguous(in, false));
  return std::move(n.expr);
}

}  // namespace detail

ParseResult<Expr> parse_expr(ParseStream& in) {
  // A lone identifier that is not a keyword, before a comma or the end, is a path: what the full
  // parser gives for it, without its descent through every level of precedence.
  // `self`, `Self`, `super` and `crate` are keywords: they start longer paths.
  const TokenTree* first = in.peek_group(Delimiter::None) ? nullptr : in.peek();
  const Ident* ident = first != nullptr ? first->ident() : nullptr;
  if (ident != nullptr && is_plain_ident(*ident)) {
    const TokenTree* after = in.peek(1);
    // Any other follower, such as `.`, `(` or an operator, could extend the expression, so those
    // go to the full parser. For `x, y` this takes `x` and leaves the comma.
    if (after == nullptr || after->is_punct(',')) {
      Expr path;
      path.kind = Expr::Kind::Path;
      path.tokens.push(in.next());
      return path;
    }
  }
  detail::Node n = VORN_TRY(detail::parse_ambiguous(in, true));
  return std::move(n.expr);
}

// Empty input and a trailing comma are both accepted; parse_paren needs this for `(a,)`, and calls
// need it for `f()`.
ParseResult<std::vector<Expr>> parse_expr_list(ParseStream& in) {
  return detail::parse_punctuated(in, parse_expr);
}

}  // namespace vorn::macros::syntax
