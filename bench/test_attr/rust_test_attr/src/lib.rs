//! The baseline of the test-attribute benchmark: the same transformation as `vorn_macros::test`,
//! in Rust with `proc_macro` alone. `#[test] attrs fn name() -> R { body }` with the body run by
//! `::vorn::test_block_on(async { body })`; parameters or attribute arguments are rejected.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Span, TokenStream, TokenTree};
use std::str::FromStr;

#[proc_macro_attribute]
pub fn test(args: TokenStream, item: TokenStream) -> TokenStream {
    if !args.is_empty() {
        return error("control attributes are not allowed");
    }
    let mut tokens = item.into_iter().peekable();
    let mut attrs = Vec::new();
    while matches!(tokens.peek(), Some(TokenTree::Punct(p)) if p.as_char() == '#') {
        attrs.push(tokens.next().unwrap());
        match tokens.next() {
            Some(group @ TokenTree::Group(_)) => attrs.push(group),
            _ => return error("expected attribute"),
        }
    }
    // Visibility and qualifiers up to `fn` are dropped.
    loop {
        match tokens.next() {
            Some(TokenTree::Ident(i)) if i.to_string() == "fn" => break,
            Some(_) => continue,
            None => return error("expected `fn`"),
        }
    }
    let name = match tokens.next() {
        Some(TokenTree::Ident(name)) => name,
        _ => return error("expected identifier"),
    };
    match tokens.next() {
        Some(TokenTree::Group(g)) if g.delimiter() == Delimiter::Parenthesis && g.stream().is_empty() => {}
        _ => return error("`migrate` feature required"),
    }
    let mut rest: Vec<TokenTree> = tokens.collect();
    let body = match rest.pop() {
        Some(TokenTree::Group(g)) if g.delimiter() == Delimiter::Brace => g,
        _ => return error("expected function body"),
    };

    let mut out = TokenStream::from_str("#[::core::prelude::v1::test]").unwrap();
    out.extend(attrs);
    out.extend([TokenTree::Ident(Ident::new("fn", Span::call_site())), TokenTree::Ident(name)]);
    out.extend([TokenTree::Group(Group::new(Delimiter::Parenthesis, TokenStream::new()))]);
    out.extend(rest);
    let mut call = TokenStream::from_str("::vorn::test_block_on").unwrap();
    let mut block = TokenStream::from_str("async").unwrap();
    block.extend([TokenTree::Group(body)]);
    call.extend([TokenTree::Group(Group::new(Delimiter::Parenthesis, block))]);
    out.extend([TokenTree::Group(Group::new(Delimiter::Brace, call))]);
    out
}

fn error(message: &str) -> TokenStream {
    let mut out = TokenStream::from_str("::core::compile_error!").unwrap();
    let literal = TokenTree::Literal(proc_macro::Literal::string(message));
    out.extend([TokenTree::Group(Group::new(Delimiter::Brace, literal.into()))]);
    out
}
