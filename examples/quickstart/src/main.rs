//! vorn's quickstart. For now it shows the `test` attribute, which runs async tests on the runtime
//! library's blocking executor, and how vorn reports a bad query macro input: at the offending
//! token, at compile time.

async fn greeting(name: &str) -> String {
    format!("hello, {name}")
}

fn main() {
    let text = vorn::test_block_on(greeting("vorn"));
    println!("{text}");
    println!("run `cargo test` for the async tests, and build with `--features show-query-error`");
    println!("to see a query macro input rejected at compile time");
}

// `sorce` is a misspelling of `source`: the macro rejects the key, pointing at it.
#[cfg(feature = "show-query-error")]
pub fn misspelt_key() {
    vorn_macros::expand_query!(sorce = "SELECT 1");
}

#[cfg(test)]
mod tests {
    use super::greeting;

    #[vorn_macros::test]
    async fn greets() {
        assert_eq!(greeting("you").await, "hello, you");
    }

    #[vorn_macros::test]
    async fn returns_a_result() -> Result<(), String> {
        let text = greeting("result").await;
        if text.ends_with("result") { Ok(()) } else { Err(text) }
    }
}
