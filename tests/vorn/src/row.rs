//! Result rows, column indexes and row mapping.

use std::fmt::Debug;

use crate::database::{Column, Database, TypeInfo, ValueRef};
use crate::decode::Decode;
use crate::error::{Error, Result};
use crate::types::Type;

pub trait Row: Unpin + Send + Sync + 'static {
    type Database: Database<Row = Self>;

    fn columns(&self) -> &[<Self::Database as Database>::Column];

    fn try_get_raw<I>(&self, index: I) -> Result<<Self::Database as Database>::ValueRef<'_>>
    where
        I: ColumnIndex<Self>;

    fn len(&self) -> usize {
        self.columns().len()
    }

    fn is_empty(&self) -> bool {
        self.len() == 0
    }

    /// The column `index` as a `T`, after checking that its SQL type is compatible with `T`'s.
    fn try_get<'r, T, I>(&'r self, index: I) -> Result<T>
    where
        I: ColumnIndex<Self>,
        T: Decode<'r, Self::Database> + Type<Self::Database>,
    {
        let value = self.try_get_raw(&index)?;
        if !value.is_null() {
            let ty = value.type_info();
            if !ty.is_null() && !T::compatible(&ty) {
                return Err(Error::ColumnDecode {
                    index: format!("{:?}", index),
                    source: format!(
                        "mismatched types; Rust type `{}` (as SQL type `{}`) is not compatible with SQL type `{}`",
                        std::any::type_name::<T>(),
                        T::type_info().name(),
                        ty.name()
                    )
                    .into(),
                });
            }
        }
        T::decode(value).map_err(|source| Error::ColumnDecode { index: format!("{:?}", index), source })
    }

    /// The column `index` as a `T`, without checking its SQL type first.
    fn try_get_unchecked<'r, T, I>(&'r self, index: I) -> Result<T>
    where
        I: ColumnIndex<Self>,
        T: Decode<'r, Self::Database>,
    {
        let value = self.try_get_raw(&index)?;
        T::decode(value).map_err(|source| Error::ColumnDecode { index: format!("{:?}", index), source })
    }
}

pub trait ColumnIndex<R: Row + ?Sized>: Debug {
    fn index(&self, row: &R) -> Result<usize>;
}

impl<R: Row + ?Sized, I: ColumnIndex<R> + ?Sized> ColumnIndex<R> for &'_ I {
    fn index(&self, row: &R) -> Result<usize> {
        (**self).index(row)
    }
}

/// A position below the row's length.
pub(crate) fn position_index<R: Row>(row: &R, index: usize) -> Result<usize> {
    if index < row.len() {
        Ok(index)
    } else {
        Err(Error::ColumnIndexOutOfBounds { index, len: row.len() })
    }
}

/// The first column of that name.
pub(crate) fn name_index<R: Row>(row: &R, name: &str) -> Result<usize> {
    row.columns()
        .iter()
        .position(|c| c.name() == name)
        .ok_or_else(|| Error::ColumnNotFound(name.to_owned()))
}

pub trait FromRow<'r, R: Row>: Sized {
    fn from_row(row: &'r R) -> Result<Self>;
}
