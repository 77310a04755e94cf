//! A stand-in SQLite driver: dynamically typed values, rows built in memory, argument lists, and
//! the boolean, integer, real, text, blob and calendar types.

use std::borrow::Cow;
use std::fmt;

use crate::arguments::{Arguments, IntoArguments};
use crate::database::{Column, Database, TypeInfo, ValueRef};
use crate::decode::Decode;
use crate::encode::{Encode, IsNull};
use crate::error::{BoxDynError, Result, UnexpectedNullError};
use crate::row::{name_index, position_index, ColumnIndex, Row};
use crate::types::calendar::{LocalDate, LocalDateTime};
use crate::types::{FromJson, Json, Type};

#[derive(Debug)]
pub struct Sqlite;

impl Database for Sqlite {
    type Row = SqliteRow;
    type Column = SqliteColumn;
    type TypeInfo = SqliteTypeInfo;
    type ValueRef<'r> = SqliteValueRef<'r>;
    type ArgumentBuffer<'q> = Vec<SqliteArgumentValue<'q>>;
    type Arguments<'q> = SqliteArguments<'q>;

    const NAME: &'static str = "SQLite";
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum DataType {
    Null,
    Int,
    Int64,
    Float,
    Text,
    Blob,
    Bool,
    Date,
    Datetime,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct SqliteTypeInfo(pub DataType);

impl fmt::Display for SqliteTypeInfo {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.pad(self.name())
    }
}

impl TypeInfo for SqliteTypeInfo {
    fn is_null(&self) -> bool {
        self.0 == DataType::Null
    }
    fn name(&self) -> &str {
        match self.0 {
            DataType::Null => "NULL",
            DataType::Int | DataType::Int64 => "INTEGER",
            DataType::Float => "REAL",
            DataType::Text => "TEXT",
            DataType::Blob => "BLOB",
            DataType::Bool => "BOOLEAN",
            DataType::Date => "DATE",
            DataType::Datetime => "DATETIME",
        }
    }
}

/// One bound argument.
#[derive(Debug, Clone, PartialEq)]
pub enum SqliteArgumentValue<'q> {
    Null,
    Text(Cow<'q, str>),
    Int(i32),
    Int64(i64),
    Double(f64),
    Blob(Cow<'q, [u8]>),
}

/// A stored value.
#[derive(Debug, Clone, PartialEq)]
pub enum SqliteValue {
    Null,
    Integer(i64),
    Real(f64),
    Text(String),
    Blob(Vec<u8>),
}

impl SqliteValue {
    fn type_info(&self) -> SqliteTypeInfo {
        SqliteTypeInfo(match self {
            SqliteValue::Null => DataType::Null,
            SqliteValue::Integer(_) => DataType::Int64,
            SqliteValue::Real(_) => DataType::Float,
            SqliteValue::Text(_) => DataType::Text,
            SqliteValue::Blob(_) => DataType::Blob,
        })
    }
}

/// The arguments of one statement, in placeholder order.
#[derive(Debug, Default, Clone, PartialEq)]
pub struct SqliteArguments<'q> {
    values: Vec<SqliteArgumentValue<'q>>,
}

impl<'q> SqliteArguments<'q> {
    pub fn values(&self) -> &[SqliteArgumentValue<'q>] {
        &self.values
    }
}

impl<'q> Arguments<'q> for SqliteArguments<'q> {
    type Database = Sqlite;

    fn reserve(&mut self, additional: usize, _size: usize) {
        self.values.reserve(additional);
    }

    fn add<T>(&mut self, value: T) -> Result<(), BoxDynError>
    where
        T: Encode<'q, Sqlite> + Type<Sqlite>,
    {
        let at = self.values.len();
        if let Err(e) = value.encode(&mut self.values) {
            self.values.truncate(at);
            return Err(e);
        }
        Ok(())
    }

    fn len(&self) -> usize {
        self.values.len()
    }
}

impl<'q> IntoArguments<'q, Sqlite> for SqliteArguments<'q> {
    fn into_arguments(self) -> SqliteArguments<'q> {
        self
    }
}

#[derive(Debug, Clone, Copy)]
pub struct SqliteValueRef<'r>(&'r SqliteValue);

impl<'r> SqliteValueRef<'r> {
    pub fn new(value: &'r SqliteValue) -> Self {
        SqliteValueRef(value)
    }

    fn int(&self) -> Result<i64, BoxDynError> {
        match self.0 {
            SqliteValue::Integer(i) => Ok(*i),
            SqliteValue::Null => Err(UnexpectedNullError.into()),
            other => Err(format!("not an integer: {:?}", other).into()),
        }
    }

    fn text(&self) -> Result<&'r str, BoxDynError> {
        match self.0 {
            SqliteValue::Text(s) => Ok(s),
            SqliteValue::Null => Err(UnexpectedNullError.into()),
            other => Err(format!("not text: {:?}", other).into()),
        }
    }

    fn blob(&self) -> Result<&'r [u8], BoxDynError> {
        match self.0 {
            SqliteValue::Blob(b) => Ok(b),
            SqliteValue::Text(s) => Ok(s.as_bytes()),
            SqliteValue::Null => Err(UnexpectedNullError.into()),
            other => Err(format!("not a blob: {:?}", other).into()),
        }
    }
}

impl<'r> ValueRef<'r> for SqliteValueRef<'r> {
    type Database = Sqlite;
    fn is_null(&self) -> bool {
        *self.0 == SqliteValue::Null
    }
    fn type_info(&self) -> SqliteTypeInfo {
        self.0.type_info()
    }
}

#[derive(Debug)]
pub struct SqliteColumn {
    ordinal: usize,
    name: String,
    type_info: SqliteTypeInfo,
}

impl Column for SqliteColumn {
    type Database = Sqlite;
    fn ordinal(&self) -> usize {
        self.ordinal
    }
    fn name(&self) -> &str {
        &self.name
    }
    fn type_info(&self) -> &SqliteTypeInfo {
        &self.type_info
    }
}

/// A result row built in memory.
#[derive(Debug)]
pub struct SqliteRow {
    columns: Vec<SqliteColumn>,
    values: Vec<SqliteValue>,
}

impl SqliteRow {
    pub fn new(columns: Vec<(&str, SqliteValue)>) -> Self {
        let mut row = SqliteRow { columns: Vec::new(), values: Vec::new() };
        for (ordinal, (name, value)) in columns.into_iter().enumerate() {
            row.columns.push(SqliteColumn { ordinal, name: name.to_owned(), type_info: value.type_info() });
            row.values.push(value);
        }
        row
    }
}

impl Row for SqliteRow {
    type Database = Sqlite;
    fn columns(&self) -> &[SqliteColumn] {
        &self.columns
    }
    fn try_get_raw<I: ColumnIndex<Self>>(&self, index: I) -> Result<SqliteValueRef<'_>> {
        Ok(SqliteValueRef(&self.values[index.index(self)?]))
    }
}

impl ColumnIndex<SqliteRow> for usize {
    fn index(&self, row: &SqliteRow) -> Result<usize> {
        position_index(row, *self)
    }
}

impl ColumnIndex<SqliteRow> for str {
    fn index(&self, row: &SqliteRow) -> Result<usize> {
        name_index(row, self)
    }
}

macro_rules! sqlite_int {
    ($ty:ty, $data_type:expr, $variant:ident) => {
        impl Type<Sqlite> for $ty {
            fn type_info() -> SqliteTypeInfo {
                SqliteTypeInfo($data_type)
            }
            fn compatible(ty: &SqliteTypeInfo) -> bool {
                matches!(ty.0, DataType::Int | DataType::Int64 | DataType::Bool)
            }
        }
        impl<'q> Encode<'q, Sqlite> for $ty {
            fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
                buf.push(SqliteArgumentValue::$variant((*self).into()));
                Ok(IsNull::No)
            }
        }
        impl Decode<'_, Sqlite> for $ty {
            fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
                Ok(<$ty>::try_from(value.int()?)?)
            }
        }
    };
}

sqlite_int!(i16, DataType::Int, Int);
sqlite_int!(i32, DataType::Int, Int);
sqlite_int!(i64, DataType::Int64, Int64);

impl Type<Sqlite> for bool {
    fn type_info() -> SqliteTypeInfo {
        SqliteTypeInfo(DataType::Bool)
    }
    fn compatible(ty: &SqliteTypeInfo) -> bool {
        matches!(ty.0, DataType::Bool | DataType::Int | DataType::Int64)
    }
}

impl<'q> Encode<'q, Sqlite> for bool {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        buf.push(SqliteArgumentValue::Int((*self).into()));
        Ok(IsNull::No)
    }
}

impl Decode<'_, Sqlite> for bool {
    fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
        Ok(value.int()? != 0)
    }
}

impl Type<Sqlite> for f64 {
    fn type_info() -> SqliteTypeInfo {
        SqliteTypeInfo(DataType::Float)
    }
}

impl<'q> Encode<'q, Sqlite> for f64 {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        buf.push(SqliteArgumentValue::Double(*self));
        Ok(IsNull::No)
    }
}

impl Decode<'_, Sqlite> for f64 {
    fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
        match value.0 {
            SqliteValue::Real(r) => Ok(*r),
            SqliteValue::Integer(i) => Ok(*i as f64),
            _ => Err("not a number".into()),
        }
    }
}

impl Type<Sqlite> for str {
    fn type_info() -> SqliteTypeInfo {
        SqliteTypeInfo(DataType::Text)
    }
}

impl Type<Sqlite> for String {
    fn type_info() -> SqliteTypeInfo {
        <str as Type<Sqlite>>::type_info()
    }
}

impl<'q> Encode<'q, Sqlite> for &'q str {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        buf.push(SqliteArgumentValue::Text(Cow::Borrowed(*self)));
        Ok(IsNull::No)
    }
}

impl<'q> Encode<'q, Sqlite> for String {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        buf.push(SqliteArgumentValue::Text(Cow::Owned(self.clone())));
        Ok(IsNull::No)
    }
}

impl<'r> Decode<'r, Sqlite> for &'r str {
    fn decode(value: SqliteValueRef<'r>) -> Result<Self, BoxDynError> {
        value.text()
    }
}

impl Decode<'_, Sqlite> for String {
    fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
        value.text().map(str::to_owned)
    }
}

impl<'q, T: Encode<'q, Sqlite>> Encode<'q, Sqlite> for Option<T> {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        match self {
            Some(v) => v.encode_by_ref(buf),
            None => {
                buf.push(SqliteArgumentValue::Null);
                Ok(IsNull::Yes)
            }
        }
    }
}

impl<T> Type<Sqlite> for Json<T> {
    fn type_info() -> SqliteTypeInfo {
        SqliteTypeInfo(DataType::Text)
    }
}

impl<T: FromJson> Decode<'_, Sqlite> for Json<T> {
    fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
        T::from_json(value.text()?).map(Json)
    }
}

impl Type<Sqlite> for [u8] {
    fn type_info() -> SqliteTypeInfo {
        SqliteTypeInfo(DataType::Blob)
    }
    fn compatible(ty: &SqliteTypeInfo) -> bool {
        matches!(ty.0, DataType::Blob | DataType::Text)
    }
}

impl Type<Sqlite> for Vec<u8> {
    fn type_info() -> SqliteTypeInfo {
        <[u8] as Type<Sqlite>>::type_info()
    }
    fn compatible(ty: &SqliteTypeInfo) -> bool {
        <[u8] as Type<Sqlite>>::compatible(ty)
    }
}

impl<'q> Encode<'q, Sqlite> for &'q [u8] {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        buf.push(SqliteArgumentValue::Blob(Cow::Borrowed(*self)));
        Ok(IsNull::No)
    }
}

impl<'q> Encode<'q, Sqlite> for Vec<u8> {
    fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
        buf.push(SqliteArgumentValue::Blob(Cow::Owned(self.clone())));
        Ok(IsNull::No)
    }
}

impl<'r> Decode<'r, Sqlite> for &'r [u8] {
    fn decode(value: SqliteValueRef<'r>) -> Result<Self, BoxDynError> {
        value.blob()
    }
}

impl Decode<'_, Sqlite> for Vec<u8> {
    fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
        value.blob().map(<[u8]>::to_vec)
    }
}

/// Calendar values are stored as ISO 8601 text.
macro_rules! sqlite_calendar {
    ($ty:ty, $data_type:expr, $($accepted:pat_param)|+) => {
        impl Type<Sqlite> for $ty {
            fn type_info() -> SqliteTypeInfo {
                SqliteTypeInfo($data_type)
            }
            fn compatible(ty: &SqliteTypeInfo) -> bool {
                matches!(ty.0, $($accepted)|+)
            }
        }
        impl<'q> Encode<'q, Sqlite> for $ty {
            fn encode_by_ref(&self, buf: &mut Vec<SqliteArgumentValue<'q>>) -> Result<IsNull, BoxDynError> {
                buf.push(SqliteArgumentValue::Text(Cow::Owned(self.to_string())));
                Ok(IsNull::No)
            }
        }
        impl Decode<'_, Sqlite> for $ty {
            fn decode(value: SqliteValueRef<'_>) -> Result<Self, BoxDynError> {
                Ok(value.text()?.parse()?)
            }
        }
    };
}

sqlite_calendar!(LocalDate, DataType::Date, DataType::Date | DataType::Text);
sqlite_calendar!(
    LocalDateTime,
    DataType::Datetime,
    DataType::Datetime | DataType::Text | DataType::Int | DataType::Int64 | DataType::Float
);
