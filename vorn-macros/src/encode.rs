//! TokenStream -> token buffer of the core (format in ffi.h). Every span goes into the table and
//! the buffer carries its index; every group is remembered, by its span id, with the bytes that
//! encode it.

use proc_macro::{Delimiter, Group, Spacing, Span, TokenStream, TokenTree};
use std::ops::Range;

/// The inputs of one call: their buffers back to back, the span table, and each group by span id
/// with its byte range.
pub struct Input {
    pub bytes: Vec<u8>,
    pub spans: Vec<Span>,
    groups: Vec<Option<(Group, Range<usize>)>>,
}

impl Input {
    pub fn new() -> Input {
        Input { bytes: Vec::new(), spans: vec![Span::call_site(), Span::mixed_site()], groups: Vec::new() }
    }

    /// Appends the encoding of `stream`; returns its byte range.
    pub fn encode(&mut self, stream: TokenStream) -> Range<usize> {
        let start = self.bytes.len();
        self.stream(stream);
        start..self.bytes.len()
    }

    /// The input group with span id `id`, and the bytes that encode it.
    pub fn group(&self, id: u32) -> Option<&(Group, Range<usize>)> {
        self.groups.get(id as usize)?.as_ref()
    }

    fn stream(&mut self, stream: TokenStream) {
        for tree in stream {
            match tree {
                TokenTree::Group(g) => {
                    let start = self.bytes.len();
                    let delimiter = match g.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    };
                    self.bytes.extend_from_slice(&[0x01, delimiter]);
                    let id = self.span(g.span()) as usize;
                    self.span(g.span_open());
                    self.span(g.span_close());
                    self.stream(g.stream());
                    if self.groups.len() <= id {
                        self.groups.resize_with(id + 1, || None);
                    }
                    self.groups[id] = Some((g, start..self.bytes.len()));
                }
                TokenTree::Ident(i) => {
                    let text = i.to_string();
                    let (raw, name) = match text.strip_prefix("r#") {
                        Some(name) => (1, name),
                        None => (0, text.as_str()),
                    };
                    self.bytes.extend_from_slice(&[0x02, raw]);
                    self.span(i.span());
                    self.text(name);
                }
                TokenTree::Punct(p) => {
                    self.bytes.extend_from_slice(&[0x03, p.as_char() as u8, (p.spacing() == Spacing::Joint) as u8]);
                    self.span(p.span());
                }
                TokenTree::Literal(l) => {
                    self.bytes.push(0x04);
                    self.span(l.span());
                    self.text(&l.to_string());
                }
            }
        }
        self.bytes.push(0x00);
    }

    fn span(&mut self, span: Span) -> u32 {
        let id = self.spans.len() as u32;
        self.bytes.extend_from_slice(&id.to_le_bytes());
        self.spans.push(span);
        id
    }

    fn text(&mut self, text: &str) {
        self.bytes.extend_from_slice(&(text.len() as u32).to_le_bytes());
        self.bytes.extend_from_slice(text.as_bytes());
    }
}
