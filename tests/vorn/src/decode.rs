//! Reading values from a borrowed column value.

use crate::database::{Database, ValueRef};
use crate::error::BoxDynError;

pub trait Decode<'r, DB: Database>: Sized {
    fn decode(value: <DB as Database>::ValueRef<'r>) -> Result<Self, BoxDynError>;
}

impl<'r, DB: Database, T: Decode<'r, DB>> Decode<'r, DB> for Option<T> {
    fn decode(value: <DB as Database>::ValueRef<'r>) -> Result<Self, BoxDynError> {
        if value.is_null() {
            Ok(None)
        } else {
            T::decode(value).map(Some)
        }
    }
}
