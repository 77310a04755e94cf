//! The database marker trait and the traits of its bound types.

use std::fmt::{Debug, Display};

use crate::arguments::{Arguments, IntoArguments};
use crate::row::Row;

pub trait Database: 'static + Sized + Send + Debug {
    type Row: Row<Database = Self>;
    type Column: Column<Database = Self>;
    type TypeInfo: TypeInfo;
    type ValueRef<'r>: ValueRef<'r, Database = Self>;
    type ArgumentBuffer<'q>;
    type Arguments<'q>: Arguments<'q, Database = Self> + IntoArguments<'q, Self>;

    const NAME: &'static str;
}

pub trait TypeInfo: Debug + Display + Clone + PartialEq<Self> + Send + Sync {
    fn is_null(&self) -> bool;
    fn name(&self) -> &str;
    fn type_compatible(&self, other: &Self) -> bool {
        self == other
    }
}

pub trait Column: 'static + Send + Sync + Debug {
    type Database: Database<Column = Self>;
    fn ordinal(&self) -> usize;
    fn name(&self) -> &str;
    fn type_info(&self) -> &<Self::Database as Database>::TypeInfo;
}

pub trait ValueRef<'r>: Sized {
    type Database: Database;
    fn is_null(&self) -> bool;
    fn type_info(&self) -> <Self::Database as Database>::TypeInfo;
}
