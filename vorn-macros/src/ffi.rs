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

/// Expands macro `which` on `a` (and `b`, for an attribute's item). The span table lives for this
/// call only: 0 is the call site, 1 the mixed site, input tokens follow in the order encoded.
pub fn expand(which: u32, a: TokenStream, b: Option<TokenStream>) -> TokenStream {
    let mut input = Input::new();
    let a = input.encode(a);
    let b = b.map(|b| input.encode(b)).unwrap_or_default();
    let (a, b) = (&input.bytes[a], &input.bytes[b]);
    let mut out = Buffer { ptr: std::ptr::null_mut(), len: 0 };
    // SAFETY: both inputs outlive the call; the core always sets `out`, which is copied and then
    // handed back exactly once.
    let (status, bytes) = unsafe {
        let status = vorn_macros_expand(which, a.as_ptr(), a.len(), b.as_ptr(), b.len(), &mut out);
        let bytes = if out.ptr.is_null() { Vec::new() } else { std::slice::from_raw_parts(out.ptr, out.len).to_vec() };
        vorn_macros_free(out);
        (status, bytes)
    };
    match status {
        STATUS_OK => crate::decode::decode(&bytes, &input),
        STATUS_BUG => panic!("{}", String::from_utf8_lossy(&bytes)),
        other => panic!("BUG: unknown status {} from the core", other),
    }
}
