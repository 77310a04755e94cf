//! A stand-in PostgreSQL driver: type infos by name, a binary argument buffer and argument lists,
//! values, rows, and the record encoder and decoder of composite types.

use std::fmt;
use std::ops::{Deref, DerefMut};

use crate::arguments::{Arguments, IntoArguments};
use crate::database::{Column, Database, TypeInfo, ValueRef};
use crate::decode::Decode;
use crate::encode::{Encode, IsNull};
use crate::error::{BoxDynError, Result, UnexpectedNullError};
use crate::row::{name_index, position_index, ColumnIndex, Row};
use crate::types::calendar::{LocalDate, LocalDateTime};
use crate::types::{FromJson, Json, Type};

#[derive(Debug)]
pub struct Postgres;

impl Database for Postgres {
    type Row = PgRow;
    type Column = PgColumn;
    type TypeInfo = PgTypeInfo;
    type ValueRef<'r> = PgValueRef<'r>;
    type ArgumentBuffer<'q> = PgArgumentBuffer;
    type Arguments<'q> = PgArguments;

    const NAME: &'static str = "PostgreSQL";
}

/// A PostgreSQL type, known here only by its name (`"INT4"`, `"mood"`, `"_mood"`).
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct PgTypeInfo {
    name: String,
}

impl PgTypeInfo {
    /// The type named `name`, resolved by the server when the value is bound.
    pub fn with_name(name: &'static str) -> Self {
        PgTypeInfo { name: name.to_owned() }
    }

    /// The array type whose elements are of the type `name`.
    pub fn array_of(name: &'static str) -> Self {
        PgTypeInfo { name: format!("_{}", name) }
    }

    pub fn name_of(name: &str) -> Self {
        PgTypeInfo { name: name.to_owned() }
    }
}

impl fmt::Display for PgTypeInfo {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.pad(&self.name)
    }
}

impl TypeInfo for PgTypeInfo {
    fn is_null(&self) -> bool {
        false
    }
    fn name(&self) -> &str {
        &self.name
    }
}

/// The PostgreSQL array type of a value type.
pub trait PgHasArrayType {
    fn array_type_info() -> PgTypeInfo;
    fn array_compatible(ty: &PgTypeInfo) -> bool {
        *ty == Self::array_type_info()
    }
}

/// Bind arguments in binary form.
#[derive(Debug, Default)]
pub struct PgArgumentBuffer {
    bytes: Vec<u8>,
}

impl Deref for PgArgumentBuffer {
    type Target = Vec<u8>;
    fn deref(&self) -> &Vec<u8> {
        &self.bytes
    }
}

impl DerefMut for PgArgumentBuffer {
    fn deref_mut(&mut self) -> &mut Vec<u8> {
        &mut self.bytes
    }
}

/// The arguments of one statement: each value's type, and the values as the Bind message holds
/// them (a length, -1 for NULL, then the bytes).
#[derive(Debug, Default)]
pub struct PgArguments {
    types: Vec<PgTypeInfo>,
    buffer: PgArgumentBuffer,
}

impl PgArguments {
    pub fn types(&self) -> &[PgTypeInfo] {
        &self.types
    }

    /// The values in binary form; `None` is NULL.
    pub fn values(&self) -> Vec<Option<Vec<u8>>> {
        let mut out = Vec::new();
        let mut rest = &self.buffer[..];
        while rest.len() >= 4 {
            let len = i32::from_be_bytes(rest[..4].try_into().unwrap());
            rest = &rest[4..];
            if len < 0 {
                out.push(None);
            } else {
                let (value, tail) = rest.split_at(len as usize);
                out.push(Some(value.to_vec()));
                rest = tail;
            }
        }
        out
    }
}

impl<'q> Arguments<'q> for PgArguments {
    type Database = Postgres;

    fn reserve(&mut self, additional: usize, size: usize) {
        self.types.reserve(additional);
        self.buffer.reserve(size + 4 * additional);
    }

    fn add<T>(&mut self, value: T) -> Result<(), BoxDynError>
    where
        T: Encode<'q, Postgres> + Type<Postgres>,
    {
        let type_info = value.produces().unwrap_or_else(T::type_info);
        let len_at = self.buffer.len();
        self.buffer.extend_from_slice(&0i32.to_be_bytes());
        let len = match value.encode(&mut self.buffer) {
            Ok(IsNull::No) => (self.buffer.len() - len_at - 4) as i32,
            Ok(IsNull::Yes) => {
                self.buffer.truncate(len_at + 4);
                -1
            }
            Err(e) => {
                self.buffer.truncate(len_at);
                return Err(e);
            }
        };
        self.buffer[len_at..len_at + 4].copy_from_slice(&len.to_be_bytes());
        self.types.push(type_info);
        Ok(())
    }

    fn len(&self) -> usize {
        self.types.len()
    }
}

impl<'q> IntoArguments<'q, Postgres> for PgArguments {
    fn into_arguments(self) -> PgArguments {
        self
    }
}

/// One value of a result row in binary form; `None` is SQL NULL.
#[derive(Debug, Clone)]
pub struct PgValueRef<'r> {
    bytes: Option<&'r [u8]>,
    type_info: PgTypeInfo,
}

impl<'r> PgValueRef<'r> {
    pub fn new(bytes: Option<&'r [u8]>, type_info: PgTypeInfo) -> Self {
        PgValueRef { bytes, type_info }
    }

    pub fn as_bytes(&self) -> Result<&'r [u8], BoxDynError> {
        self.bytes.ok_or_else(|| UnexpectedNullError.into())
    }
}

impl<'r> ValueRef<'r> for PgValueRef<'r> {
    type Database = Postgres;
    fn is_null(&self) -> bool {
        self.bytes.is_none()
    }
    fn type_info(&self) -> PgTypeInfo {
        self.type_info.clone()
    }
}

#[derive(Debug)]
pub struct PgColumn {
    ordinal: usize,
    name: String,
    type_info: PgTypeInfo,
}

impl Column for PgColumn {
    type Database = Postgres;
    fn ordinal(&self) -> usize {
        self.ordinal
    }
    fn name(&self) -> &str {
        &self.name
    }
    fn type_info(&self) -> &PgTypeInfo {
        &self.type_info
    }
}

/// A result row built in memory: named columns with binary values.
#[derive(Debug)]
pub struct PgRow {
    columns: Vec<PgColumn>,
    values: Vec<Option<Vec<u8>>>,
}

impl PgRow {
    pub fn new(columns: Vec<(&str, PgTypeInfo, Option<Vec<u8>>)>) -> Self {
        let mut row = PgRow { columns: Vec::new(), values: Vec::new() };
        for (ordinal, (name, type_info, value)) in columns.into_iter().enumerate() {
            row.columns.push(PgColumn { ordinal, name: name.to_owned(), type_info });
            row.values.push(value);
        }
        row
    }
}

impl Row for PgRow {
    type Database = Postgres;
    fn columns(&self) -> &[PgColumn] {
        &self.columns
    }
    fn try_get_raw<I: ColumnIndex<Self>>(&self, index: I) -> Result<PgValueRef<'_>> {
        let i = index.index(self)?;
        Ok(PgValueRef::new(self.values[i].as_deref(), self.columns[i].type_info.clone()))
    }
}

impl ColumnIndex<PgRow> for usize {
    fn index(&self, row: &PgRow) -> Result<usize> {
        position_index(row, *self)
    }
}

impl ColumnIndex<PgRow> for str {
    fn index(&self, row: &PgRow) -> Result<usize> {
        name_index(row, self)
    }
}

/// Scalar types in PostgreSQL's binary format.
macro_rules! pg_scalar {
    ($ty:ty, $name:literal, $array:literal, $len:literal) => {
        impl Type<Postgres> for $ty {
            fn type_info() -> PgTypeInfo {
                PgTypeInfo::name_of($name)
            }
        }
        impl PgHasArrayType for $ty {
            fn array_type_info() -> PgTypeInfo {
                PgTypeInfo::name_of($array)
            }
        }
        impl Encode<'_, Postgres> for $ty {
            fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
                buf.extend_from_slice(&self.to_be_bytes());
                Ok(IsNull::No)
            }
        }
        impl Decode<'_, Postgres> for $ty {
            fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
                let bytes: [u8; $len] = value.as_bytes()?.try_into()?;
                Ok(<$ty>::from_be_bytes(bytes))
            }
        }
    };
}

pg_scalar!(i16, "INT2", "_INT2", 2);
pg_scalar!(i32, "INT4", "_INT4", 4);
pg_scalar!(i64, "INT8", "_INT8", 8);
pg_scalar!(f64, "FLOAT8", "_FLOAT8", 8);

impl Type<Postgres> for bool {
    fn type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("BOOL")
    }
}

impl Encode<'_, Postgres> for bool {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        buf.push(*self as u8);
        Ok(IsNull::No)
    }
}

impl Decode<'_, Postgres> for bool {
    fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
        match value.as_bytes()? {
            [b] => Ok(*b != 0),
            _ => Err("invalid BOOL value".into()),
        }
    }
}

impl Type<Postgres> for str {
    fn type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("TEXT")
    }
    fn compatible(ty: &PgTypeInfo) -> bool {
        ["TEXT", "VARCHAR", "NAME", "BPCHAR", "UNKNOWN"].contains(&ty.name.as_str())
    }
}

impl Type<Postgres> for String {
    fn type_info() -> PgTypeInfo {
        <str as Type<Postgres>>::type_info()
    }
    fn compatible(ty: &PgTypeInfo) -> bool {
        <str as Type<Postgres>>::compatible(ty)
    }
}

impl Encode<'_, Postgres> for &'_ str {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        buf.extend_from_slice(self.as_bytes());
        Ok(IsNull::No)
    }
}

impl Encode<'_, Postgres> for String {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        <&str as Encode<Postgres>>::encode(self.as_str(), buf)
    }
}

impl<'r> Decode<'r, Postgres> for &'r str {
    fn decode(value: PgValueRef<'r>) -> Result<Self, BoxDynError> {
        Ok(std::str::from_utf8(value.as_bytes()?)?)
    }
}

impl Decode<'_, Postgres> for String {
    fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
        <&str as Decode<Postgres>>::decode(value).map(str::to_owned)
    }
}

impl<'q, T: Encode<'q, Postgres>> Encode<'q, Postgres> for Option<T> {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        match self {
            Some(v) => v.encode_by_ref(buf),
            None => Ok(IsNull::Yes),
        }
    }
    fn produces(&self) -> Option<PgTypeInfo> {
        self.as_ref().and_then(Encode::produces)
    }
    fn size_hint(&self) -> usize {
        self.as_ref().map_or(0, Encode::size_hint)
    }
}

impl<T> Type<Postgres> for Json<T> {
    fn type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("JSONB")
    }
    fn compatible(ty: &PgTypeInfo) -> bool {
        ty.name == "JSONB" || ty.name == "JSON"
    }
}

impl<T: FromJson> Decode<'_, Postgres> for Json<T> {
    fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
        let bytes = value.as_bytes()?;
        // JSONB's binary form starts with its version byte.
        let text = if value.type_info.name == "JSONB" { &bytes[1..] } else { bytes };
        T::from_json(std::str::from_utf8(text)?).map(Json)
    }
}

pub mod types {
    //! The binary record format of composite types: a field count, then for each field its type
    //! OID, its length (-1 for NULL) and its bytes.

    use super::{PgArgumentBuffer, PgValueRef, Postgres};
    use crate::decode::Decode;
    use crate::encode::{Encode, IsNull};
    use crate::error::BoxDynError;
    use crate::types::Type;

    pub struct PgRecordEncoder<'a> {
        buf: &'a mut PgArgumentBuffer,
        count_at: usize,
        count: u32,
    }

    impl<'a> PgRecordEncoder<'a> {
        pub fn new(buf: &'a mut PgArgumentBuffer) -> Self {
            let count_at = buf.len();
            buf.extend_from_slice(&0u32.to_be_bytes());
            PgRecordEncoder { buf, count_at, count: 0 }
        }

        pub fn encode<'q, T>(&mut self, value: T) -> Result<&mut Self, BoxDynError>
        where
            T: Encode<'q, Postgres> + Type<Postgres>,
        {
            // Composite fields carry OIDs; the stand-in has none and writes 0.
            self.buf.extend_from_slice(&0u32.to_be_bytes());
            let len_at = self.buf.len();
            self.buf.extend_from_slice(&0i32.to_be_bytes());
            let len = match value.encode(self.buf)? {
                IsNull::No => (self.buf.len() - len_at - 4) as i32,
                IsNull::Yes => -1,
            };
            self.buf[len_at..len_at + 4].copy_from_slice(&len.to_be_bytes());
            self.count += 1;
            Ok(self)
        }

        pub fn finish(&mut self) {
            let at = self.count_at;
            self.buf[at..at + 4].copy_from_slice(&self.count.to_be_bytes());
        }
    }

    pub struct PgRecordDecoder<'r> {
        bytes: &'r [u8],
        remaining: u32,
    }

    impl<'r> PgRecordDecoder<'r> {
        pub fn new(value: PgValueRef<'r>) -> Result<Self, BoxDynError> {
            let bytes = value.as_bytes()?;
            if bytes.len() < 4 {
                return Err("record too short".into());
            }
            let remaining = u32::from_be_bytes(bytes[..4].try_into()?);
            Ok(PgRecordDecoder { bytes: &bytes[4..], remaining })
        }

        pub fn try_decode<T>(&mut self) -> Result<T, BoxDynError>
        where
            T: for<'a> Decode<'a, Postgres> + Type<Postgres>,
        {
            if self.remaining == 0 {
                return Err("no fields left in the record".into());
            }
            if self.bytes.len() < 8 {
                return Err("record field header too short".into());
            }
            let len = i32::from_be_bytes(self.bytes[4..8].try_into()?);
            self.bytes = &self.bytes[8..];
            self.remaining -= 1;
            let value = if len < 0 {
                None
            } else {
                let len = len as usize;
                if self.bytes.len() < len {
                    return Err("record field too short".into());
                }
                let (field, rest) = self.bytes.split_at(len);
                self.bytes = rest;
                Some(field)
            };
            T::decode(PgValueRef::new(value, T::type_info()))
        }
    }

    /// A range of INT4 values in the binary range format: a flags byte (1 empty, 2 and 4 the
    /// inclusive lower and upper bounds, 8 and 16 the infinite ones), then each finite bound
    /// as a length and its bytes.
    #[derive(Debug, Clone, PartialEq)]
    pub struct PgRange<T> {
        pub start: std::ops::Bound<T>,
        pub end: std::ops::Bound<T>,
    }

    impl Type<Postgres> for PgRange<i32> {
        fn type_info() -> super::PgTypeInfo {
            super::PgTypeInfo::name_of("INT4RANGE")
        }
    }

    impl Encode<'_, Postgres> for PgRange<i32> {
        fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
            use std::ops::Bound::*;
            let mut flags = 0u8;
            match self.start { Included(_) => flags |= 2, Excluded(_) => {}, Unbounded => flags |= 8 }
            match self.end { Included(_) => flags |= 4, Excluded(_) => {}, Unbounded => flags |= 16 }
            buf.push(flags);
            for bound in [&self.start, &self.end] {
                if let Included(v) | Excluded(v) = bound {
                    buf.extend_from_slice(&4i32.to_be_bytes());
                    buf.extend_from_slice(&v.to_be_bytes());
                }
            }
            Ok(IsNull::No)
        }
    }

    impl Decode<'_, Postgres> for PgRange<i32> {
        fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
            use std::ops::Bound::*;
            let bytes = value.as_bytes()?;
            let (&flags, mut rest) = bytes.split_first().ok_or("empty range value")?;
            let mut bound = |present: bool, inclusive: bool| -> Result<std::ops::Bound<i32>, BoxDynError> {
                if !present {
                    return Ok(Unbounded);
                }
                let v: [u8; 4] = rest.get(4..8).ok_or("short range bound")?.try_into()?;
                rest = &rest[8..];
                let v = i32::from_be_bytes(v);
                Ok(if inclusive { Included(v) } else { Excluded(v) })
            };
            let start = bound(flags & 9 == 0, flags & 2 != 0)?;
            let end = bound(flags & 17 == 0, flags & 4 != 0)?;
            Ok(PgRange { start, end })
        }
    }
}

impl PgHasArrayType for bool {
    fn array_type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("_BOOL")
    }
}

impl PgHasArrayType for String {
    fn array_type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("_TEXT")
    }
    fn array_compatible(ty: &PgTypeInfo) -> bool {
        ["_TEXT", "_VARCHAR", "_NAME", "_BPCHAR"].contains(&ty.name.as_str())
    }
}

impl PgHasArrayType for &'_ str {
    fn array_type_info() -> PgTypeInfo {
        String::array_type_info()
    }
    fn array_compatible(ty: &PgTypeInfo) -> bool {
        String::array_compatible(ty)
    }
}

// BYTEA: the bytes themselves.
impl Type<Postgres> for [u8] {
    fn type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("BYTEA")
    }
}

impl Type<Postgres> for Vec<u8> {
    fn type_info() -> PgTypeInfo {
        <[u8] as Type<Postgres>>::type_info()
    }
}

impl Encode<'_, Postgres> for &'_ [u8] {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        buf.extend_from_slice(self);
        Ok(IsNull::No)
    }
}

impl Encode<'_, Postgres> for Vec<u8> {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        buf.extend_from_slice(self);
        Ok(IsNull::No)
    }
}

impl<'r> Decode<'r, Postgres> for &'r [u8] {
    fn decode(value: PgValueRef<'r>) -> Result<Self, BoxDynError> {
        value.as_bytes()
    }
}

impl Decode<'_, Postgres> for Vec<u8> {
    fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
        value.as_bytes().map(<[u8]>::to_vec)
    }
}

// Arrays, in a simplified binary form: the element count, then each element's length (-1 for
// NULL) and bytes.
impl<T: PgHasArrayType> Type<Postgres> for [T] {
    fn type_info() -> PgTypeInfo {
        T::array_type_info()
    }
    fn compatible(ty: &PgTypeInfo) -> bool {
        T::array_compatible(ty)
    }
}

impl<T: PgHasArrayType> Type<Postgres> for Vec<T> {
    fn type_info() -> PgTypeInfo {
        T::array_type_info()
    }
    fn compatible(ty: &PgTypeInfo) -> bool {
        T::array_compatible(ty)
    }
}

fn encode_array<'q, T: Encode<'q, Postgres>>(items: &[T], buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
    buf.extend_from_slice(&(items.len() as i32).to_be_bytes());
    for item in items {
        let len_at = buf.len();
        buf.extend_from_slice(&0i32.to_be_bytes());
        let len = match item.encode_by_ref(buf)? {
            IsNull::No => (buf.len() - len_at - 4) as i32,
            IsNull::Yes => -1,
        };
        buf[len_at..len_at + 4].copy_from_slice(&len.to_be_bytes());
    }
    Ok(IsNull::No)
}

impl<'q, T: Encode<'q, Postgres> + PgHasArrayType> Encode<'q, Postgres> for &'_ [T] {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        encode_array(self, buf)
    }
}

impl<'q, T: Encode<'q, Postgres> + PgHasArrayType> Encode<'q, Postgres> for Vec<T> {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        encode_array(self, buf)
    }
}

impl<'r, T: Decode<'r, Postgres> + Type<Postgres> + PgHasArrayType> Decode<'r, Postgres> for Vec<T> {
    fn decode(value: PgValueRef<'r>) -> Result<Self, BoxDynError> {
        let mut bytes = value.as_bytes()?;
        let next_i32 = |bytes: &mut &'r [u8]| -> Result<i32, BoxDynError> {
            if bytes.len() < 4 {
                return Err("array too short".into());
            }
            let (head, rest) = bytes.split_at(4);
            *bytes = rest;
            Ok(i32::from_be_bytes(head.try_into()?))
        };
        let count = next_i32(&mut bytes)?;
        let mut out = Vec::new();
        for _ in 0..count {
            let len = next_i32(&mut bytes)?;
            let element = if len < 0 {
                None
            } else {
                let (element, rest) = bytes.split_at_checked(len as usize).ok_or("array element too short")?;
                bytes = rest;
                Some(element)
            };
            out.push(T::decode(PgValueRef::new(element, T::type_info()))?);
        }
        Ok(out)
    }
}

// DATE: days since 2000-01-01; TIMESTAMP: microseconds since 2000-01-01 00:00:00.
const PG_EPOCH_DAYS: i64 = 10957; // 2000-01-01 in days since 1970-01-01

impl Type<Postgres> for LocalDate {
    fn type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("DATE")
    }
}

impl Encode<'_, Postgres> for LocalDate {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        let days = i32::try_from(self.days_since_unix_epoch() - PG_EPOCH_DAYS)?;
        buf.extend_from_slice(&days.to_be_bytes());
        Ok(IsNull::No)
    }
}

impl Decode<'_, Postgres> for LocalDate {
    fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
        let days = <i32 as Decode<Postgres>>::decode(value)?;
        Ok(LocalDate::from_days_since_unix_epoch(i64::from(days) + PG_EPOCH_DAYS))
    }
}

impl Type<Postgres> for LocalDateTime {
    fn type_info() -> PgTypeInfo {
        PgTypeInfo::name_of("TIMESTAMP")
    }
}

impl Encode<'_, Postgres> for LocalDateTime {
    fn encode_by_ref(&self, buf: &mut PgArgumentBuffer) -> Result<IsNull, BoxDynError> {
        let days = self.date().days_since_unix_epoch() - PG_EPOCH_DAYS;
        let seconds = days * 86_400 + i64::from(self.seconds_of_day());
        buf.extend_from_slice(&(seconds * 1_000_000).to_be_bytes());
        Ok(IsNull::No)
    }
}

impl Decode<'_, Postgres> for LocalDateTime {
    fn decode(value: PgValueRef<'_>) -> Result<Self, BoxDynError> {
        let micros = <i64 as Decode<Postgres>>::decode(value)?;
        let seconds = micros.div_euclid(1_000_000);
        let date = LocalDate::from_days_since_unix_epoch(seconds.div_euclid(86_400) + PG_EPOCH_DAYS);
        let of_day = seconds.rem_euclid(86_400) as u32;
        LocalDateTime::new(date, (of_day / 3600) as u8, (of_day / 60 % 60) as u8, (of_day % 60) as u8)
            .ok_or_else(|| "TIMESTAMP out of range".into())
    }
}
