#pragma once
// The syntax trees the macros read: paths, types, expressions, attributes, generics, function
// items and derive input. Each node keeps its source tokens (`tokens`, attributes included), so
// generated code can re-emit what the user wrote with the user's spans; structure is kept only as
// deep as the macros look. A kept slice that ends in a joint punctuation mark (the `>` of
// `Vec<u8>,`) has that mark made alone, so that re-emitting it before generated punctuation cannot
// fuse operators. Plain values, not thread-safe. Parsers are in syntax/parse_syntax.h.

#include <memory>
#include <optional>
#include <vector>

#include "vorn/macros/token.h"

namespace vorn::macros::syntax {

struct PathSegment {
  Ident ident;
  TokenStream arguments;  // `<...>` (with or without a leading `::`) or `(..) -> T`; empty if none
};

struct Path {
  bool leading_colon = false;
  std::vector<PathSegment> segments;
  TokenStream tokens;

  // The path is the single identifier `name` (no leading `::`, no arguments).
  bool is_ident(std::string_view name) const;
  // The single identifier, if the path is one.
  const Ident* get_ident() const;
};

struct Type {
  enum class Kind {
    Path,         // `a::B<C>`, `<T as Trait>::X`
    Reference,    // `&'a mut T`
    Ptr,          // `*const T`
    Tuple,        // `()`, `(A, B)`
    Slice,        // `[T]`
    Array,        // `[T; N]`
    Infer,        // `_`
    Never,        // `!`
    Paren,        // `(T)`
    Group,        // an invisible group around a type
    TraitObject,  // `dyn Trait`, `Trait + 'a`
    ImplTrait,    // `impl Trait`
    BareFn,       // `fn(A) -> B`, `unsafe extern "C" fn()`
    Macro,        // `m!(..)`
  };
  Kind kind = Kind::Path;
  TokenStream tokens;
  std::optional<Path> path;  // Kind::Path without a qualified self
  std::vector<Type> elems;   // Tuple: the elements; Reference/Ptr/Slice/Array/Paren/Group: the one inner type

  bool is_infer() const { return kind == Kind::Infer; }
};

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Attribute;

struct Meta {
  enum class Kind { Path, List, NameValue };
  Kind kind = Kind::Path;
  Path path;
  std::optional<Group> list;  // Kind::List: the delimited group after the path
  ExprPtr value;              // Kind::NameValue: the expression after `=`
  TokenStream tokens;
};

struct Attribute {
  enum class Style { Outer, Inner };
  Style style = Style::Outer;
  Meta meta;
  TokenStream tokens;  // `#`, `!` for inner, and the bracket group
};

// Outer attributes attach to the operand they stand in front of: `#[a] x as _` is a cast with no
// attributes whose operand `x` has `#[a]` (as the compiler reads it).
struct Expr {
  enum class Kind {
    Cast,   // `E as T` at the top level
    Group,  // an invisible group (`$e:expr` from a declarative macro)
    Paren,  // `(E)`
    Array,  // `[a, b]`
    Lit,    // a literal, `true`, `false`
    Path,   // `a::b`
    Other,  // everything else: operators, calls, blocks, closures, `[x; n]`, tuples, ...
  };
  Kind kind = Kind::Other;
  std::vector<Attribute> attrs;  // outer attributes on the expression
  TokenStream tokens;            // the whole expression, attributes included
  ExprPtr inner;                 // Cast: the operand; Group, Paren: the contents
  std::optional<Type> cast_type;  // Cast: the target type
  std::optional<Group> group;     // Group, Paren, Array: the group token itself
  std::vector<Expr> elems;       // Array: the elements
};

// The views print lifetimes first, then type and const parameters, each in `params` order; tokens
// the views add themselves (`<`, `,`, `:`, `const`, `>`) carry the call-site span.
struct GenericParam {
  enum class Kind { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  std::vector<Attribute> attrs;
  TokenStream name;     // `'a`, `T` or `N`
  Ident ident;          // the identifier (for a lifetime, without the `'`)
  TokenStream bounds;   // after `:`, without it; empty if none (Lifetime, Type). To add a bound,
                        // append `+` and the bound when non-empty.
  TokenStream const_type;                // Const: the type after `:`
  std::optional<TokenStream> default_value;  // after `=`, without it
};

struct WhereClause {
  Span where_span;  // of the `where` keyword; the call site for a clause added by add_predicate
  std::vector<TokenStream> predicates;  // each without its separating comma
};

struct Generics {
  std::vector<GenericParam> params;        // in source order
  std::optional<WhereClause> where_clause;

  // `<'a, T: Bound, const N: usize>`: as declared, without defaults, lifetimes first.
  TokenStream impl_generics() const;
  // `<'a, T, N>`: the names only, lifetimes first.
  TokenStream type_generics() const;
  // `where P1, P2` (no trailing comma); empty when there are no predicates.
  TokenStream where_clause_tokens() const;
  // Adds a predicate, creating the where clause if needed.
  void add_predicate(TokenStream predicate);
};

struct Field {
  std::vector<Attribute> attrs;
  TokenStream vis;
  std::optional<Ident> ident;  // absent in a tuple struct
  Type ty;
  TokenStream tokens;
};

struct Fields {
  enum class Kind { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  std::vector<Field> fields;
  TokenStream tokens;  // the brace or parenthesis group, or nothing
};

struct Variant {
  std::vector<Attribute> attrs;
  Ident ident;
  Fields fields;
  std::optional<Expr> discriminant;  // after `=`
  TokenStream tokens;
};

struct DeriveInput {
  enum class Data { Struct, Enum, Union };
  std::vector<Attribute> attrs;
  TokenStream vis;
  Ident ident;
  Generics generics;
  Data data = Data::Struct;
  Fields fields;                  // Struct and Union
  std::vector<Variant> variants;  // Enum
  TokenStream tokens;             // the whole item
};

struct FnArg {
  std::vector<Attribute> attrs;
  TokenStream tokens;  // `self`, `&mut self`, `pat: Type`, `...`, attributes included
};

struct ItemFn {
  std::vector<Attribute> attrs;
  TokenStream vis;
  TokenStream qualifiers;  // `const`, `async`, `unsafe`, `extern "C"` as written (in that order)
  Ident name;
  Generics generics;
  std::vector<FnArg> inputs;
  TokenStream output;  // `-> T` as written; empty if none
  Group body;          // the brace group
  TokenStream tokens;
};

}  // namespace vorn::macros::syntax
