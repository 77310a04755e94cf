//! Token buffer of the core (format in ffi.h) -> TokenStream, with spans looked up in the table;
//! a source run (tokens all at the call site) is parsed as a whole.
//! A group that comes back exactly as it went in (same span ids, same contents) is the input's own
//! group: the compiler keeps what it knows of it, such as the meaning of an invisible group around
//! a `macro_rules!` fragment, which a rebuilt group loses. A malformed buffer is a bug of the core:
//! it panics with a "BUG: " message.
//! Cargo builds proc macros unoptimised by default: the small readers are always inlined, and the
//! loop reads the buffer by index.

use crate::encode::Input;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

pub fn decode(bytes: &[u8], input: &Input) -> TokenStream {
    let mut reader = Reader { bytes, pos: 0, spans: &input.spans, input };
    let stream = reader.stream();
    if reader.pos != bytes.len() {
        bug("bytes after the token stream");
    }
    stream
}

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
    spans: &'a [Span],
    input: &'a Input,
}

impl<'a> Reader<'a> {
    fn stream(&mut self) -> TokenStream {
        // Trees since the last source run; the runs arrive already parsed.
        let mut trees: Vec<TokenTree> = Vec::new();
        let mut parts: Vec<TokenStream> = Vec::new();
        loop {
            let tree: TokenTree = match self.u8() {
                0x00 => break,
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
                    if let Some(group) = self.unchanged_group() {
                        trees.push(TokenTree::Group(group));
                        continue;
                    }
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
                    TokenTree::Group(group)
                }
                0x02 => {
                    let raw = self.flag();
                    let span = self.span();
                    let name = self.text();
                    TokenTree::Ident(if raw { Ident::new_raw(name, span) } else { Ident::new(name, span) })
                }
                0x03 => {
                    let ch = self.u8();
                    if !is_punct_char(ch) {
                        bug(&format!("punctuation {:?}", ch as char));
                    }
                    let spacing = if self.flag() { Spacing::Joint } else { Spacing::Alone };
                    let mut punct = Punct::new(ch as char, spacing);
                    punct.set_span(self.span());
                    TokenTree::Punct(punct)
                }
                0x04 => {
                    let span = self.span();
                    let text = self.text();
                    let mut literal: Literal = text.parse().unwrap_or_else(|_| bug(&format!("literal {}", text)));
                    literal.set_span(span);
                    TokenTree::Literal(literal)
                }
                tag => bug(&format!("token tag {}", tag)),
            };
            trees.push(tree);
        }
        if parts.is_empty() {
            return trees.into_iter().collect();
        }
        if !trees.is_empty() {
            parts.push(trees.into_iter().collect());
        }
        if parts.len() == 1 {
            return parts.pop().unwrap();
        }
        parts.into_iter().collect()
    }

    // After a group's tag: the input group whose encoding this is, if it is one; it is then
    // consumed.
    fn unchanged_group(&mut self) -> Option<Group> {
        let at = self.pos - 1;
        if self.bytes.len() < at + 6 {
            return None;
        }
        let id = u32::from_le_bytes([self.bytes[at + 2], self.bytes[at + 3], self.bytes[at + 4], self.bytes[at + 5]]);
        let (group, range) = self.input.group(id)?;
        if !self.bytes[at..].starts_with(&self.input.bytes[range.clone()]) {
            return None;
        }
        self.pos = at + range.len();
        Some(group.clone())
    }

    #[inline(always)]
    fn u8(&mut self) -> u8 {
        if self.pos >= self.bytes.len() {
            bug("truncated token buffer");
        }
        let v = self.bytes[self.pos];
        self.pos += 1;
        v
    }

    #[inline(always)]
    fn u32(&mut self) -> u32 {
        let p = self.pos;
        if self.bytes.len() < 4 || p > self.bytes.len() - 4 {
            bug("truncated token buffer");
        }
        let b = self.bytes;
        self.pos = p + 4;
        b[p] as u32 | (b[p + 1] as u32) << 8 | (b[p + 2] as u32) << 16 | (b[p + 3] as u32) << 24
    }

    #[inline(always)]
    fn flag(&mut self) -> bool {
        match self.u8() {
            0 => false,
            1 => true,
            b => bug(&format!("flag byte {}", b)),
        }
    }

    #[inline(always)]
    fn span(&mut self) -> Span {
        let id = self.u32() as usize;
        if id >= self.spans.len() {
            bug(&format!("span id {}", id));
        }
        self.spans[id]
    }

    #[inline(always)]
    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        if len > self.bytes.len() - self.pos {
            bug("truncated token buffer");
        }
        let start = self.pos;
        self.pos += len;
        std::str::from_utf8(&self.bytes[start..start + len]).unwrap_or_else(|_| bug("text is not UTF-8"))
    }
}

#[inline(always)]
fn is_punct_char(c: u8) -> bool {
    matches!(
        c,
        b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^' | b'&' | b'|' | b'@' | b'.'
            | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\''
    )
}

#[cold]
fn bug(what: &str) -> ! {
    panic!("BUG: malformed token buffer from the core: {}", what)
}
