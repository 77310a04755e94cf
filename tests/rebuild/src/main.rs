//! Built by tests/run-e2e from `queries-v1/`, then again after each file in turn was replaced by
//! its `queries-v2/` version: every output form must be rebuilt with the edited SQL. Prints the
//! SQL it runs.
use vorn_macros::expand_query;

fn main() {
    let count = expand_query!(scalar = _, source_file = "queries/count.sql");
    let insert = expand_query!(source_file = "queries/insert.sql", args = ["ann"]);
    let names = expand_query!(source_file = "queries/names.sql");
    print!("{}{}{}", count.sql(), insert.sql(), names.sql());
}
