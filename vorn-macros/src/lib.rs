//! The macros of vorn. Each entry point hands its input tokens to the C++ core (`ffi::expand`)
//! and returns the tokens the core built; all of the work happens in the core.

extern crate proc_macro;

mod decode;
mod encode;
mod ffi;

use proc_macro::TokenStream;

#[proc_macro]
pub fn expand_query(input: TokenStream) -> TokenStream { ffi::expand(ffi::EXPAND_QUERY, input, None) }

#[proc_macro_derive(Encode, attributes(vorn))]
pub fn derive_encode(item: TokenStream) -> TokenStream { ffi::expand(ffi::DERIVE_ENCODE, item, None) }

#[proc_macro_derive(Decode, attributes(vorn))]
pub fn derive_decode(item: TokenStream) -> TokenStream { ffi::expand(ffi::DERIVE_DECODE, item, None) }

#[proc_macro_derive(Type, attributes(vorn))]
pub fn derive_type(item: TokenStream) -> TokenStream { ffi::expand(ffi::DERIVE_TYPE, item, None) }

#[proc_macro_derive(FromRow, attributes(vorn))]
pub fn derive_from_row(item: TokenStream) -> TokenStream { ffi::expand(ffi::DERIVE_FROM_ROW, item, None) }

#[proc_macro_attribute]
pub fn test(args: TokenStream, item: TokenStream) -> TokenStream { ffi::expand(ffi::TEST, args, Some(item)) }
