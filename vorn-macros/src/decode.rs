//! Token buffer of the core (format in ffi.h) -> TokenStream, with spans looked up in the table;
//! a source run (tokens all at the call site) is parsed as a whole.
//! A group that comes back exactly as it went in (same span ids, same contents) is the input's own
//! group: the compiler keeps what it knows of it, such as the meaning of an invisible group around
//! a `macro_rules!` fragment, which a rebuilt group loses. A malformed buffer is a bug of the core:
//! it panics with a "BUG: " message.
//! Cargo builds proc macros unoptimised: the trees go from the buffer straight into the compiler's
//! stream builder (no vector of our own), each token's fixed part is read through one slice
//! pattern (one bounds check), and the failure paths are out-of-line cold calls. A stream of
//! several parts is appended to its first part, which the compiler extends in place instead of
//! copying it.

use crate::encode::Input;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

const END: u8 = 0x00;
const GROUP: u8 = 0x01;
const IDENT: u8 = 0x02;
const PUNCT: u8 = 0x03;
const LITERAL: u8 = 0x04;
const SOURCE: u8 = 0x05;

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
    pos: usize, // never past the end of `bytes`
    spans: &'a [Span],
    input: &'a Input,
}

// The trees of one stream up to its next source run or its end, read as they are asked for; the
// tag that stopped them is the last byte read.
struct Trees<'r, 'a>(&'r mut Reader<'a>);

impl Iterator for Trees<'_, '_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        let r = &mut *self.0;
        Some(match r.tag() {
            END | SOURCE => return None,
            GROUP => r.group(),
            IDENT => r.ident(),
            PUNCT => r.punct(),
            LITERAL => r.literal(),
            tag => bad("token tag", &tag),
        })
    }

    // The loop the stream builder runs, without the generic layers of the default one.
    fn fold<B, F: FnMut(B, TokenTree) -> B>(mut self, init: B, mut f: F) -> B {
        let mut acc = init;
        while let Some(tree) = self.next() {
            acc = f(acc, tree);
        }
        acc
    }
}

impl<'a> Reader<'a> {
    fn stream(&mut self) -> TokenStream {
        // The parts read so far: the first, and the ones to append to it.
        let mut head: Option<TokenStream> = None;
        let mut rest: Vec<TokenStream> = Vec::new();
        loop {
            let start = self.pos;
            match &mut head {
                None => {
                    let part: TokenStream = Trees(self).collect();
                    if self.pos > start + 1 {
                        head = Some(part);
                    }
                }
                Some(first) if rest.is_empty() => first.extend(Trees(self)),
                Some(_) => {
                    let part: TokenStream = Trees(self).collect();
                    if self.pos > start + 1 {
                        rest.push(part);
                    }
                }
            }
            if self.bytes[self.pos - 1] == END {
                break;
            }
            let run = self.source_run();
            match head {
                None => head = Some(run),
                Some(_) => rest.push(run),
            }
        }
        let mut stream = head.unwrap_or_default();
        if !rest.is_empty() {
            stream.extend(rest);
        }
        stream
    }

    fn group(&mut self) -> TokenTree {
        if let Some(group) = self.unchanged_group() {
            return TokenTree::Group(group);
        }
        // delimiter 1 + span, open, close 4 each; proc_macro sets the whole span only, the other
        // two are checked
        let &[d, s0, s1, s2, s3, o0, o1, o2, o3, c0, c1, c2, c3, ..] = self.rest() else { truncated() };
        let delimiter = match d {
            0 => Delimiter::Parenthesis,
            1 => Delimiter::Brace,
            2 => Delimiter::Bracket,
            3 => Delimiter::None,
            d => bad("group delimiter", &d),
        };
        let span = self.span(s0, s1, s2, s3);
        let _ = (self.span(o0, o1, o2, o3), self.span(c0, c1, c2, c3));
        self.pos += 13;
        let mut group = Group::new(delimiter, self.stream());
        group.set_span(span);
        TokenTree::Group(group)
    }

    fn ident(&mut self) -> TokenTree {
        // raw 1 + span 4 + length 4 + text
        let &[raw, s0, s1, s2, s3, l0, l1, l2, l3, ..] = self.rest() else { truncated() };
        let span = self.span(s0, s1, s2, s3);
        self.pos += 9;
        let name = self.text(le32(l0, l1, l2, l3));
        TokenTree::Ident(match raw {
            0 => Ident::new(name, span),
            1 => Ident::new_raw(name, span),
            f => bad("flag byte", &f),
        })
    }

    fn punct(&mut self) -> TokenTree {
        // char 1 + spacing 1 + span 4
        let &[ch, spacing, s0, s1, s2, s3, ..] = self.rest() else { truncated() };
        if !is_punct_char(ch) {
            bad("punctuation", &format_args!("{:?}", ch as char));
        }
        let spacing = match spacing {
            0 => Spacing::Alone,
            1 => Spacing::Joint,
            f => bad("flag byte", &f),
        };
        let mut punct = Punct::new(ch as char, spacing);
        punct.set_span(self.span(s0, s1, s2, s3));
        self.pos += 6;
        TokenTree::Punct(punct)
    }

    fn literal(&mut self) -> TokenTree {
        // span 4 + length 4 + text
        let &[s0, s1, s2, s3, l0, l1, l2, l3, ..] = self.rest() else { truncated() };
        let span = self.span(s0, s1, s2, s3);
        self.pos += 8;
        let text = self.text(le32(l0, l1, l2, l3));
        let mut literal: Literal = text.parse().unwrap_or_else(|_| bad("literal", &text));
        literal.set_span(span);
        TokenTree::Literal(literal)
    }

    // After a source run's tag: the run, parsed.
    fn source_run(&mut self) -> TokenStream {
        // length 4 + text
        let &[l0, l1, l2, l3, ..] = self.rest() else { truncated() };
        self.pos += 4;
        let text = self.text(le32(l0, l1, l2, l3));
        text.parse().unwrap_or_else(|_| bad("source run", &text))
    }

    // After a group's tag: the input group whose encoding this is, if it is one; it is then
    // consumed.
    fn unchanged_group(&mut self) -> Option<Group> {
        let &[_, s0, s1, s2, s3, ..] = self.rest() else { return None };
        let (group, range) = self.input.group(le32(s0, s1, s2, s3) as u32)?;
        let at = self.pos - 1;
        let encoding = &self.input.bytes[range.clone()];
        if !self.bytes[at..].starts_with(encoding) {
            return None;
        }
        self.pos = at + encoding.len();
        Some(group.clone())
    }

    // The unread bytes.
    fn rest(&self) -> &'a [u8] {
        &self.bytes[self.pos..]
    }

    fn tag(&mut self) -> u8 {
        let &[tag, ..] = self.rest() else { truncated() };
        self.pos += 1;
        tag
    }

    fn span(&self, s0: u8, s1: u8, s2: u8, s3: u8) -> Span {
        let id = le32(s0, s1, s2, s3);
        if id >= self.spans.len() {
            bad("span id", &id);
        }
        self.spans[id]
    }

    // The next `len` bytes, as text.
    fn text(&mut self, len: usize) -> &'a str {
        let rest = self.rest();
        if rest.len() < len {
            truncated();
        }
        self.pos += len;
        std::str::from_utf8(&rest[..len]).unwrap_or_else(|_| bug("text is not UTF-8"))
    }
}

fn le32(b0: u8, b1: u8, b2: u8, b3: u8) -> usize {
    b0 as usize | (b1 as usize) << 8 | (b2 as usize) << 16 | (b3 as usize) << 24
}

fn is_punct_char(c: u8) -> bool {
    matches!(
        c,
        b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^' | b'&' | b'|' | b'@' | b'.'
            | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\''
    )
}

#[cold]
#[inline(never)]
fn truncated() -> ! {
    bug("truncated token buffer")
}

// A bad value of the buffer: `what` and the value.
#[cold]
#[inline(never)]
fn bad(what: &str, value: &dyn std::fmt::Display) -> ! {
    bug(&format!("{} {}", what, value))
}

#[cold]
#[inline(never)]
fn bug(what: &str) -> ! {
    panic!("BUG: malformed token buffer from the core: {}", what)
}
