//! The SQL-type trait and the JSON wrapper.

use crate::database::{Database, TypeInfo};

/// How a Rust type names its SQL type and which SQL types it accepts.
pub trait Type<DB: Database> {
    fn type_info() -> DB::TypeInfo;

    fn compatible(ty: &DB::TypeInfo) -> bool {
        Self::type_info().type_compatible(ty)
    }
}

impl<T: ?Sized + Type<DB>, DB: Database> Type<DB> for &'_ T {
    fn type_info() -> DB::TypeInfo {
        <T as Type<DB>>::type_info()
    }
    fn compatible(ty: &DB::TypeInfo) -> bool {
        <T as Type<DB>>::compatible(ty)
    }
}

impl<T: Type<DB>, DB: Database> Type<DB> for Option<T> {
    fn type_info() -> DB::TypeInfo {
        <T as Type<DB>>::type_info()
    }
    fn compatible(ty: &DB::TypeInfo) -> bool {
        ty.is_null() || <T as Type<DB>>::compatible(ty)
    }
}

/// A value stored in JSON form.
#[derive(Debug, Clone, Copy, Default, PartialEq, Eq)]
pub struct Json<T: ?Sized>(pub T);

/// What the stand-in needs to read a value from JSON text (the real runtime uses a JSON
/// library's deserialisation trait in this place).
pub trait FromJson: Sized {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError>;
}

impl FromJson for i64 {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError> {
        Ok(text.trim().parse()?)
    }
}

impl FromJson for String {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError> {
        let t = text.trim();
        match t.strip_prefix('"').and_then(|t| t.strip_suffix('"')) {
            Some(inner) => Ok(inner.to_owned()),
            None => Err(format!("not a JSON string: {}", t).into()),
        }
    }
}

impl<T: FromJson> FromJson for Vec<T> {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError> {
        let t = text.trim();
        let inner = t
            .strip_prefix('[')
            .and_then(|t| t.strip_suffix(']'))
            .ok_or_else(|| format!("not a JSON array: {}", t))?;
        if inner.trim().is_empty() {
            return Ok(Vec::new());
        }
        inner.split(',').map(T::from_json).collect()
    }
}

impl<T: FromJson> FromJson for Option<T> {
    fn from_json(text: &str) -> Result<Self, crate::error::BoxDynError> {
        if text.trim() == "null" {
            Ok(None)
        } else {
            T::from_json(text).map(Some)
        }
    }
}
