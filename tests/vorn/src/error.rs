//! The runtime error type, with the kinds generated code names.

use std::error::Error as StdError;
use std::fmt;

/// A boxed, thread-safe error: what encoding, decoding and conversions fail with.
pub type BoxDynError = Box<dyn StdError + 'static + Send + Sync>;

pub type Result<T, E = Error> = std::result::Result<T, E>;

#[derive(Debug)]
#[non_exhaustive]
pub enum Error {
    Configuration(BoxDynError),
    Protocol(String),
    RowNotFound,
    TypeNotFound { type_name: String },
    ColumnIndexOutOfBounds { index: usize, len: usize },
    ColumnNotFound(String),
    ColumnDecode { index: String, source: BoxDynError },
    Encode(BoxDynError),
    Decode(BoxDynError),
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Error::Configuration(e) => write!(f, "error with configuration: {}", e),
            Error::Protocol(s) => write!(f, "encountered unexpected or invalid data: {}", s),
            Error::RowNotFound => f.write_str("no rows returned by a query that expected to return at least one row"),
            Error::TypeNotFound { type_name } => write!(f, "type named {} not found", type_name),
            Error::ColumnIndexOutOfBounds { index, len } => {
                write!(f, "column index out of bounds: the len is {}, but the index is {}", len, index)
            }
            Error::ColumnNotFound(name) => write!(f, "no column found for name: {}", name),
            Error::ColumnDecode { index, source } => {
                write!(f, "error occurred while decoding column {}: {}", index, source)
            }
            Error::Encode(e) => write!(f, "error occurred while encoding a value: {}", e),
            Error::Decode(e) => write!(f, "error occurred while decoding: {}", e),
        }
    }
}

impl StdError for Error {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        match self {
            Error::Configuration(e) | Error::Encode(e) | Error::Decode(e) => Some(&**e),
            Error::ColumnDecode { source, .. } => Some(&**source),
            _ => None,
        }
    }
}

/// A NULL column value read into a type that cannot be absent.
#[derive(Debug)]
pub struct UnexpectedNullError;

impl fmt::Display for UnexpectedNullError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("unexpected null; try decoding as an `Option`")
    }
}

impl StdError for UnexpectedNullError {}

/// Turns the error of a `try_from` conversion in generated `FromRow` code into the
/// `source` of `Error::ColumnDecode`.
#[doc(hidden)]
#[macro_export]
macro_rules! __spec_error {
    ($e:expr) => {
        $crate::error::BoxDynError::from($e)
    };
}
