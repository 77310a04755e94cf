//! The query objects that the query macros' generated code builds.
//!
//! There is no connection in the stand-in: a test runs a query on rows it builds itself
//! (`fetch_all_from`, `fetch_one_from`) and inspects the SQL and the bound arguments.

use std::marker::PhantomData;

use crate::arguments::IntoArguments;
use crate::database::Database;
use crate::decode::Decode;
use crate::error::{BoxDynError, Error, Result};
use crate::row::{ColumnIndex, Row};
use crate::types::Type;

/// A query with its bound arguments (or the error that binding them gave).
#[must_use = "a query does nothing until it is run"]
pub struct Query<'q, DB: Database, A> {
    sql: &'q str,
    arguments: Result<A, BoxDynError>,
    database: PhantomData<DB>,
}

/// A query whose rows are mapped by a fallible function.
#[must_use = "a query does nothing until it is run"]
pub struct Map<'q, DB: Database, F, A> {
    inner: Query<'q, DB, A>,
    mapper: F,
}

/// A query whose rows are read as the value of their single column.
#[must_use = "a query does nothing until it is run"]
pub struct QueryScalar<'q, DB: Database, O, A> {
    inner: Query<'q, DB, A>,
    output: PhantomData<fn() -> O>,
}

/// The query of a generated record or statement: `sql` with the arguments that the generated code
/// bound.
#[doc(hidden)]
pub fn __query_with_result<'q, DB, A>(sql: &'q str, arguments: Result<A, BoxDynError>) -> Query<'q, DB, A>
where
    DB: Database,
    A: IntoArguments<'q, DB>,
{
    Query { sql, arguments, database: PhantomData }
}

/// The query of a generated scalar: each row's single column read as an `O`.
#[doc(hidden)]
pub fn __query_scalar_with_result<'q, DB, O, A>(
    sql: &'q str,
    arguments: Result<A, BoxDynError>,
) -> QueryScalar<'q, DB, O, A>
where
    DB: Database,
    O: Send + Unpin + for<'r> Decode<'r, DB> + Type<DB>,
    A: IntoArguments<'q, DB>,
{
    QueryScalar { inner: __query_with_result(sql, arguments), output: PhantomData }
}

impl<'q, DB: Database, A: IntoArguments<'q, DB>> Query<'q, DB, A> {
    /// Maps each row with `f`.
    pub fn try_map<F, O>(self, f: F) -> Map<'q, DB, F, A>
    where
        F: FnMut(DB::Row) -> Result<O, Error> + Send,
        O: Unpin,
    {
        Map { inner: self, mapper: f }
    }

    pub fn sql(&self) -> &'q str {
        self.sql
    }

    /// The bound arguments, or the error of binding them.
    pub fn arguments(&self) -> Result<&A, &BoxDynError> {
        self.arguments.as_ref()
    }
}

impl<'q, DB, F, O, A> Map<'q, DB, F, A>
where
    DB: Database,
    F: FnMut(DB::Row) -> Result<O, Error> + Send,
    A: IntoArguments<'q, DB>,
{
    pub fn sql(&self) -> &'q str {
        self.inner.sql
    }

    pub fn arguments(&self) -> Result<&A, &BoxDynError> {
        self.inner.arguments()
    }

    /// Runs the query on `rows`, as if the database had returned them, mapping every row.
    pub fn fetch_all_from(mut self, rows: impl IntoIterator<Item = DB::Row>) -> Result<Vec<O>, Error> {
        if let Err(e) = self.inner.arguments {
            return Err(Error::Encode(e));
        }
        rows.into_iter().map(&mut self.mapper).collect()
    }

    /// Runs the query on one row.
    pub fn fetch_one_from(self, row: DB::Row) -> Result<O, Error> {
        self.fetch_all_from([row]).map(|mut v| v.remove(0))
    }
}

impl<'q, DB, O, A> QueryScalar<'q, DB, O, A>
where
    DB: Database,
    O: Send + Unpin + for<'r> Decode<'r, DB> + Type<DB>,
    A: IntoArguments<'q, DB>,
{
    pub fn sql(&self) -> &'q str {
        self.inner.sql
    }

    pub fn arguments(&self) -> Result<&A, &BoxDynError> {
        self.inner.arguments()
    }

    /// Runs the query on `rows`, reading column 0 of each with the type check of `Row::try_get`.
    pub fn fetch_all_from(self, rows: impl IntoIterator<Item = DB::Row>) -> Result<Vec<O>, Error>
    where
        usize: ColumnIndex<DB::Row>,
    {
        if let Err(e) = self.inner.arguments {
            return Err(Error::Encode(e));
        }
        rows.into_iter().map(|row| row.try_get::<O, _>(0usize)).collect()
    }

    pub fn fetch_one_from(self, row: DB::Row) -> Result<O, Error>
    where
        usize: ColumnIndex<DB::Row>,
    {
        self.fetch_all_from([row]).map(|mut v| v.remove(0))
    }
}
