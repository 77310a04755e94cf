//! Bind-argument lists.

use crate::database::Database;
use crate::encode::Encode;
use crate::error::BoxDynError;
use crate::types::Type;

/// A database's list of bind arguments, filled in placeholder order.
pub trait Arguments<'q>: Send + Sized + Default {
    type Database: Database;

    /// Room for `additional` more values taking about `size` bytes together.
    fn reserve(&mut self, additional: usize, size: usize);

    /// Appends one value. What the list keeps borrowed is up to the value's `Encode`: a reference
    /// to an `i64` is copied, a `&'q str` is borrowed.
    fn add<T>(&mut self, value: T) -> Result<(), BoxDynError>
    where
        T: Encode<'q, Self::Database> + Type<Self::Database>;

    /// The number of values added.
    fn len(&self) -> usize;

    fn is_empty(&self) -> bool {
        self.len() == 0
    }
}

/// What a query binds: turned into the database's argument list when the query runs.
pub trait IntoArguments<'q, DB: Database>: Sized + Send {
    fn into_arguments(self) -> <DB as Database>::Arguments<'q>;
}
