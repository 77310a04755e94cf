//! Token buffer of the core (format in ffi.h) -> TokenStream, with spans looked up in the table;
//! a source run (tokens all at the call site) is parsed as a whole.
//! A group that comes back exactly as it went in (same span ids, same contents) is the input's own
//! group: the compiler keeps what it knows of it, such as the meaning of an invisible group around
//! a `macro_rules!` fragment, which a rebuilt group loses. A malformed buffer is a bug of the core:
//! it panics with a "BUG: " message.

use crate::encode::Input;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

const PUNCT_CHARS: &str = "=<>!~+-*/%^&|@.,;:#$?'";

pub fn decode(bytes: &[u8], input: &Input) -> TokenStream {
    let mut reader = Reader { bytes, input };
    let stream = reader.stream();
    if !reader.bytes.is_empty() {
        bug("bytes after the token stream");
    }
    stream
}

struct Reader<'a> {
    bytes: &'a [u8],
    input: &'a Input,
}

impl<'a> Reader<'a> {
    fn stream(&mut self) -> TokenStream {
        // Trees since the last source run; the runs arrive already parsed.
        let mut trees: Vec<TokenTree> = Vec::new();
        let mut parts: Vec<TokenStream> = Vec::new();
        loop {
            if let Some(group) = self.unchanged_group() {
                trees.push(group.into());
                continue;
            }
            let tree: TokenTree = match self.u8() {
                0x00 => {
                    if parts.is_empty() {
                        return trees.into_iter().collect();
                    }
                    if !trees.is_empty() {
                        parts.push(trees.into_iter().collect());
                    }
                    if parts.len() == 1 {
                        return parts.pop().unwrap();
                    }
                    return parts.into_iter().collect();
                }
                0x05 => {
                    let text = self.text();
                    let run: TokenStream = text.parse().unwrap_or_else(|_| bug(&format!("source run {}", text)));
                    if !trees.is_empty() {
                        parts.push(std::mem::take(&mut trees).into_iter().collect());
                    }
                    parts.push(run);
                    continue;
                }
                0x01 => {
                    let delimiter = match self.u8() {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        3 => Delimiter::None,
                        d => bug(&format!("group delimiter {}", d)),
                    };
                    let span = self.span();
                    let (_open, _close) = (self.span(), self.span()); // proc_macro sets the whole span only
                    let mut group = Group::new(delimiter, self.stream());
                    group.set_span(span);
                    group.into()
                }
                0x02 => {
                    let raw = self.flag();
                    let span = self.span();
                    let name = self.text();
                    if raw { Ident::new_raw(name, span) } else { Ident::new(name, span) }.into()
                }
                0x03 => {
                    let ch = self.u8() as char;
                    if !PUNCT_CHARS.contains(ch) {
                        bug(&format!("punctuation {:?}", ch));
                    }
                    let spacing = if self.flag() { Spacing::Joint } else { Spacing::Alone };
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(self.span());
                    punct.into()
                }
                0x04 => {
                    let span = self.span();
                    let text = self.text();
                    let mut literal: Literal = text.parse().unwrap_or_else(|_| bug(&format!("literal {}", text)));
                    literal.set_span(span);
                    literal.into()
                }
                tag => bug(&format!("token tag {}", tag)),
            };
            trees.push(tree);
        }
    }

    // The input group whose encoding comes next, if one does; it is then consumed.
    fn unchanged_group(&mut self) -> Option<Group> {
        let id = match self.bytes {
            [0x01, _, a, b, c, d, ..] => u32::from_le_bytes([*a, *b, *c, *d]),
            _ => return None,
        };
        let (group, range) = self.input.groups.get(&id)?;
        if !self.bytes.starts_with(&self.input.bytes[range.clone()]) {
            return None;
        }
        self.take(range.len());
        Some(group.clone())
    }

    fn take(&mut self, n: usize) -> &'a [u8] {
        if self.bytes.len() < n {
            bug("truncated token buffer");
        }
        let (head, rest) = self.bytes.split_at(n);
        self.bytes = rest;
        head
    }

    fn u8(&mut self) -> u8 { self.take(1)[0] }

    fn u32(&mut self) -> u32 { u32::from_le_bytes(self.take(4).try_into().unwrap()) }

    fn flag(&mut self) -> bool {
        match self.u8() {
            0 => false,
            1 => true,
            b => bug(&format!("flag byte {}", b)),
        }
    }

    fn span(&mut self) -> Span {
        let id = self.u32() as usize;
        *self.input.spans.get(id).unwrap_or_else(|| bug(&format!("span id {}", id)))
    }

    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        std::str::from_utf8(self.take(len)).unwrap_or_else(|_| bug("text is not UTF-8"))
    }
}

fn bug(what: &str) -> ! {
    panic!("BUG: malformed token buffer from the core: {}", what)
}
