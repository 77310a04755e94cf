//! vorn's quickstart: SQL checked at compile time.
//!
//! Every query below is described at compile time: online, against the SQLite database that
//! `DATABASE_URL` names (tools/run-example creates one from `schema.sql`), or offline, from the
//! query data that an online build wrote into `VORN_OFFLINE_DIR`. The compiler checks the number
//! and the types of the arguments, and each result column becomes a typed field. The runtime
//! crate used here is a stand-in: it runs each query on rows that the program supplies
//! (`fetch_all_from`); the mapping of those rows is the code the macro generated.
//!
//! The package also shows the `test` attribute, which runs async tests on the runtime library's
//! blocking executor, and, with `--features show-query-error`, how vorn reports a bad query macro
//! input: at the offending token, at compile time.

use vorn::sqlite::{SqliteRow, SqliteValue};
use vorn_macros::expand_query;

/// A row of the `books` table of `schema.sql`.
#[derive(Debug)]
struct Book {
    id: i64,
    title: String,
    published: Option<i64>,
}

/// What the stand-in returns for the queries on `books`.
fn shelf() -> Vec<SqliteRow> {
    let book = |id: i64, title: &str, published: Option<i64>| {
        SqliteRow::new(vec![
            ("id", SqliteValue::Integer(id)),
            ("title", SqliteValue::Text(title.to_owned())),
            ("published", published.map_or(SqliteValue::Null, SqliteValue::Integer)),
        ])
    };
    vec![book(1, "The Dispossessed", Some(1974)), book(2, "Untitled draft", None)]
}

/// Books published in or after `year`, as `Book`s.
fn published_since(year: i64) -> Result<Vec<Book>, vorn::Error> {
    expand_query!(
        record = Book,
        source = "SELECT id, title, published FROM books WHERE published >= ? ORDER BY published",
        args = [year]
    )
    .fetch_all_from(shelf().into_iter().take(1)) // the row a database would return
}

/// The titles with their year, through an anonymous record: `published!` tells vorn that the
/// column is never NULL here, so the field is an `i64`, not an `Option<i64>`.
fn titles_with_year() -> Result<Vec<(String, i64)>, vorn::Error> {
    let rows = expand_query!(
        source = r#"SELECT title, published AS "published!" FROM books WHERE published IS NOT NULL"#
    )
    .fetch_all_from(vec![SqliteRow::new(vec![
        ("title", SqliteValue::Text("The Dispossessed".to_owned())),
        ("published!", SqliteValue::Integer(1974)),
    ])])?;
    Ok(rows.into_iter().map(|r| (r.title, r.published)).collect())
}

/// The number of books: a scalar query, whose single column is the result. `count!` says that
/// the column is never NULL (vorn's analysis of the statement finds that too).
fn count_books() -> Result<i64, vorn::Error> {
    expand_query!(scalar = _, source = r#"SELECT count(*) AS "count!" FROM books"#)
        .fetch_one_from(SqliteRow::new(vec![("count!", SqliteValue::Integer(shelf().len() as i64))]))
}

async fn greeting(name: &str) -> String {
    format!("hello, {name}")
}

fn main() -> Result<(), vorn::Error> {
    let text = vorn::test_block_on(greeting("vorn"));
    println!("{text}");

    for book in published_since(1970)? {
        println!("since 1970: #{} {:?} ({:?})", book.id, book.title, book.published);
    }
    for (title, year) in titles_with_year()? {
        println!("{title} was published in {year}");
    }
    println!("{} books", count_books()?);

    // A statement without result columns: the arguments it binds.
    let insert = expand_query!(
        source = "INSERT INTO books (title, published) VALUES (?, ?)",
        args = ["Always Coming Home", Some(1985)]
    );
    let bound = insert.arguments().expect("the arguments are bound").values();
    println!("{} binds {:?}", insert.sql(), bound);

    println!("run `cargo test` for the async tests, and build with `--features show-query-error`");
    println!("to see a query macro input rejected at compile time");
    Ok(())
}

// `sorce` is a misspelling of `source`: the macro rejects the key, pointing at it.
#[cfg(feature = "show-query-error")]
pub fn misspelt_key() {
    vorn_macros::expand_query!(sorce = "SELECT 1");
}

#[cfg(test)]
mod tests {
    use super::{count_books, greeting, published_since, titles_with_year};

    #[vorn_macros::test]
    async fn greets() {
        assert_eq!(greeting("you").await, "hello, you");
    }

    #[vorn_macros::test]
    async fn returns_a_result() -> Result<(), String> {
        let text = greeting("result").await;
        if text.ends_with("result") { Ok(()) } else { Err(text) }
    }

    #[test]
    fn queries_map_their_rows() {
        let books = published_since(1970).unwrap();
        assert_eq!(books.len(), 1);
        assert_eq!((books[0].id, books[0].title.as_str(), books[0].published), (1, "The Dispossessed", Some(1974)));
        assert_eq!(titles_with_year().unwrap(), [("The Dispossessed".to_owned(), 1974)]);
        assert_eq!(count_books().unwrap(), 2);
    }
}
