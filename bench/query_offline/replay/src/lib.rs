//! `replay!(N)` expands to the code in `$VORN_BENCH_REPLAY_DIR/N.rs`: the expansion of query N
//! printed by vorn beforehand. It stands for what any proc macro producing that code costs the
//! compiler, without vorn's expansion and token bridge.

use proc_macro::TokenStream;

#[proc_macro]
pub fn replay(input: TokenStream) -> TokenStream {
    let dir = std::env::var("VORN_BENCH_REPLAY_DIR").expect("VORN_BENCH_REPLAY_DIR is set");
    let path = format!("{}/{}.rs", dir, input.to_string().trim());
    let code = std::fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {}", path, e));
    code.parse().unwrap_or_else(|e| panic!("{}: {:?}", path, e))
}
