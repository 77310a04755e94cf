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
    scratch: String, // the text of the token being encoded
}

impl Input {
    pub fn new() -> Input {
        // Room for a typical macro input, so that neither table grows while it is encoded.
        let mut spans = Vec::with_capacity(64);
        spans.push(Span::call_site());
        spans.push(Span::mixed_site());
        Input { bytes: Vec::with_capacity(1024), spans, groups: Vec::new(), scratch: String::new() }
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

    // Each token's fixed part is written at once: cargo builds this unoptimised, where every
    // append to a vector costs a chain of calls.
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
                    let id = self.span(g.span());
                    let [s0, s1, s2, s3] = id.to_le_bytes();
                    let [o0, o1, o2, o3] = self.span(g.span_open()).to_le_bytes();
                    let [c0, c1, c2, c3] = self.span(g.span_close()).to_le_bytes();
                    // tag 1 + delimiter 1 + span, open, close 4 each, then the contents
                    self.bytes.extend_from_slice(&[0x01, delimiter, s0, s1, s2, s3, o0, o1, o2, o3, c0, c1, c2, c3]);
                    self.stream(g.stream());
                    let id = id as usize;
                    if self.groups.len() <= id {
                        self.groups.resize_with(id + 1, || None);
                    }
                    self.groups[id] = Some((g, start..self.bytes.len()));
                }
                TokenTree::Ident(i) => {
                    self.set_scratch(&i);
                    let raw = self.scratch.starts_with("r#");
                    let [s0, s1, s2, s3] = self.span(i.span()).to_le_bytes();
                    let name = &self.scratch.as_bytes()[if raw { 2 } else { 0 }..];
                    let [l0, l1, l2, l3] = (name.len() as u32).to_le_bytes();
                    // tag 1 + raw 1 + span 4 + length 4, then the text
                    self.bytes.extend_from_slice(&[0x02, raw as u8, s0, s1, s2, s3, l0, l1, l2, l3]);
                    self.bytes.extend_from_slice(name);
                }
                TokenTree::Punct(p) => {
                    let [s0, s1, s2, s3] = self.span(p.span()).to_le_bytes();
                    let spacing = (p.spacing() == Spacing::Joint) as u8;
                    // tag 1 + char 1 + spacing 1 + span 4
                    self.bytes.extend_from_slice(&[0x03, p.as_char() as u8, spacing, s0, s1, s2, s3]);
                }
                TokenTree::Literal(l) => {
                    self.set_scratch(&l);
                    let [s0, s1, s2, s3] = self.span(l.span()).to_le_bytes();
                    let [l0, l1, l2, l3] = (self.scratch.len() as u32).to_le_bytes();
                    // tag 1 + span 4 + length 4, then the text
                    self.bytes.extend_from_slice(&[0x04, s0, s1, s2, s3, l0, l1, l2, l3]);
                    self.bytes.extend_from_slice(self.scratch.as_bytes());
                }
            }
        }
        self.bytes.push(0x00);
    }

    // The id of `span`, added to the table.
    fn span(&mut self, span: Span) -> u32 {
        self.spans.push(span);
        (self.spans.len() - 1) as u32
    }

    fn set_scratch(&mut self, token: &dyn std::fmt::Display) {
        use std::fmt::Write;
        self.scratch.clear();
        let _ = write!(self.scratch, "{}", token); // a String takes every write
    }
}
