//! The C ABI of the core (vorn-macros-core/include/vorn/macros/ffi.h) and the one call through it.

use crate::encode::Input;
use proc_macro::TokenStream;

pub const EXPAND_QUERY: u32 = 0;
pub const DERIVE_ENCODE: u32 = 1;
pub const DERIVE_DECODE: u32 = 2;
pub const DERIVE_TYPE: u32 = 3;
pub const DERIVE_FROM_ROW: u32 = 4;
pub const TEST: u32 = 5;

const STATUS_OK: u8 = 0;
const STATUS_BUG: u8 = 1;

#[repr(C)]
struct Buffer {
    ptr: *mut u8,
    len: usize,
}

extern "C" {
    fn vorn_macros_expand(
        which: u32,
        a: *const u8,
        a_len: usize,
        b: *const u8,
        b_len: usize,
        out: *mut Buffer,
    ) -> u8;
    fn vorn_macros_free(buffer: Buffer);
}

/// The core's output buffer, handed back to it when dropped (also when decoding panics).
struct Output(Buffer);

impl Output {
    fn bytes(&self) -> &[u8] {
        if self.0.ptr.is_null() {
            return &[];
        }
        // SAFETY: the core set `ptr` to `len` bytes it owns until vorn_macros_free.
        unsafe { std::slice::from_raw_parts(self.0.ptr, self.0.len) }
    }
}

impl Drop for Output {
    fn drop(&mut self) {
        // SAFETY: the buffer came from vorn_macros_expand and is handed back exactly once.
        unsafe { vorn_macros_free(Buffer { ptr: self.0.ptr, len: self.0.len }) }
    }
}

/// Expands macro `which` on `a` (and `b`, for an attribute's item). The span table lives for this
/// call only: 0 is the call site, 1 the mixed site, input tokens follow in the order encoded.
pub fn expand(which: u32, a: TokenStream, b: Option<TokenStream>) -> TokenStream {
    let mut input = Input::new();
    let a = input.encode(a);
    let b = b.map(|b| input.encode(b)).unwrap_or_default();
    let (a, b) = (&input.bytes[a], &input.bytes[b]);
    let mut out = Buffer { ptr: std::ptr::null_mut(), len: 0 };
    // SAFETY: both inputs outlive the call; the core always sets `out`.
    let status = unsafe { vorn_macros_expand(which, a.as_ptr(), a.len(), b.as_ptr(), b.len(), &mut out) };
    let out = Output(out);
    match status {
        STATUS_OK => crate::decode::decode(out.bytes(), &input),
        STATUS_BUG => panic!("{}", String::from_utf8_lossy(out.bytes())),
        other => panic!("BUG: unknown status {} from the core", other),
    }
}
