//! TokenStream -> token buffer of the core (format in ffi.h); every span goes into the table and
//! the buffer carries its index.

use proc_macro::{Delimiter, Spacing, Span, TokenStream, TokenTree};

pub fn encode(stream: TokenStream, spans: &mut Vec<Span>) -> Vec<u8> {
    let mut out = Vec::new();
    write_stream(stream, spans, &mut out);
    out
}

fn write_stream(stream: TokenStream, spans: &mut Vec<Span>, out: &mut Vec<u8>) {
    for tree in stream {
        match tree {
            TokenTree::Group(g) => {
                let delimiter = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                out.extend([0x01, delimiter]);
                for span in [g.span(), g.span_open(), g.span_close()] {
                    write_span(span, spans, out);
                }
                write_stream(g.stream(), spans, out);
            }
            TokenTree::Ident(i) => {
                let text = i.to_string();
                let (raw, name) = match text.strip_prefix("r#") {
                    Some(name) => (1, name),
                    None => (0, text.as_str()),
                };
                out.extend([0x02, raw]);
                write_span(i.span(), spans, out);
                write_text(name, out);
            }
            TokenTree::Punct(p) => {
                out.extend([0x03, p.as_char() as u8, (p.spacing() == Spacing::Joint) as u8]);
                write_span(p.span(), spans, out);
            }
            TokenTree::Literal(l) => {
                out.push(0x04);
                write_span(l.span(), spans, out);
                write_text(&l.to_string(), out);
            }
        }
    }
    out.push(0x00);
}

fn write_span(span: Span, spans: &mut Vec<Span>, out: &mut Vec<u8>) {
    out.extend((spans.len() as u32).to_le_bytes());
    spans.push(span);
}

fn write_text(text: &str, out: &mut Vec<u8>) {
    out.extend((text.len() as u32).to_le_bytes());
    out.extend(text.as_bytes());
}
