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

pub mod calendar {
    //! Dates and date-times without a time zone, written and parsed in ISO 8601 form
    //! (`2024-02-29`, `2024-02-29 13:05:00`, also with `T` between date and time).

    use std::fmt;
    use std::str::FromStr;

    use crate::error::BoxDynError;

    #[derive(Debug, Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash)]
    pub struct LocalDate {
        year: i32,
        month: u8,
        day: u8,
    }

    impl LocalDate {
        /// The date, if it exists in the proleptic Gregorian calendar.
        pub fn new(year: i32, month: u8, day: u8) -> Option<Self> {
            let leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            let days = match month {
                1 | 3 | 5 | 7 | 8 | 10 | 12 => 31,
                4 | 6 | 9 | 11 => 30,
                2 if leap => 29,
                2 => 28,
                _ => return None,
            };
            (1..=days).contains(&day).then_some(LocalDate { year, month, day })
        }

        pub fn year(&self) -> i32 {
            self.year
        }
        pub fn month(&self) -> u8 {
            self.month
        }
        pub fn day(&self) -> u8 {
            self.day
        }

        /// Days since 1970-01-01 (negative before it).
        pub fn days_since_unix_epoch(&self) -> i64 {
            let (m, d) = (i64::from(self.month), i64::from(self.day));
            let y = i64::from(self.year) - i64::from(m <= 2);
            let era = y.div_euclid(400);
            let yoe = y - era * 400;
            let doy = (153 * (m + if m > 2 { -3 } else { 9 }) + 2) / 5 + d - 1;
            let doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
            era * 146_097 + doe - 719_468
        }

        /// The date `days` after 1970-01-01.
        pub fn from_days_since_unix_epoch(days: i64) -> Self {
            let z = days + 719_468;
            let era = z.div_euclid(146_097);
            let doe = z - era * 146_097;
            let yoe = (doe - doe / 1460 + doe / 36_524 - doe / 146_096) / 365;
            let doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
            let mp = (5 * doy + 2) / 153;
            let day = (doy - (153 * mp + 2) / 5 + 1) as u8;
            let month = if mp < 10 { mp + 3 } else { mp - 9 } as u8;
            let year = (yoe + era * 400 + i64::from(month <= 2)) as i32;
            LocalDate { year, month, day }
        }
    }

    impl fmt::Display for LocalDate {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
        }
    }

    impl FromStr for LocalDate {
        type Err = BoxDynError;
        fn from_str(s: &str) -> Result<Self, BoxDynError> {
            let mut parts = s.splitn(3, '-');
            let mut next = || parts.next().ok_or_else(|| format!("not a date: {:?}", s));
            let (year, month, day) = (next()?.parse()?, next()?.parse()?, next()?.parse()?);
            LocalDate::new(year, month, day).ok_or_else(|| format!("no such date: {:?}", s).into())
        }
    }

    #[derive(Debug, Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash)]
    pub struct LocalDateTime {
        date: LocalDate,
        seconds: u32,
    }

    impl LocalDateTime {
        pub fn new(date: LocalDate, hour: u8, minute: u8, second: u8) -> Option<Self> {
            (hour < 24 && minute < 60 && second < 60).then_some(LocalDateTime {
                date,
                seconds: u32::from(hour) * 3600 + u32::from(minute) * 60 + u32::from(second),
            })
        }

        pub fn date(&self) -> LocalDate {
            self.date
        }
        pub fn hour(&self) -> u8 {
            (self.seconds / 3600) as u8
        }
        pub fn minute(&self) -> u8 {
            (self.seconds / 60 % 60) as u8
        }
        pub fn second(&self) -> u8 {
            (self.seconds % 60) as u8
        }
        pub fn seconds_of_day(&self) -> u32 {
            self.seconds
        }
    }

    impl fmt::Display for LocalDateTime {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "{} {:02}:{:02}:{:02}", self.date, self.hour(), self.minute(), self.second())
        }
    }

    impl FromStr for LocalDateTime {
        type Err = BoxDynError;
        fn from_str(s: &str) -> Result<Self, BoxDynError> {
            let bad = || -> BoxDynError { format!("not a date-time: {:?}", s).into() };
            let (date, time) = s.split_once([' ', 'T']).ok_or_else(bad)?;
            let mut parts = time.splitn(3, ':');
            let mut next = || -> Result<u8, BoxDynError> { Ok(parts.next().ok_or_else(bad)?.parse()?) };
            let (hour, minute, second) = (next()?, next()?, next()?);
            LocalDateTime::new(date.parse()?, hour, minute, second).ok_or_else(bad)
        }
    }
}
