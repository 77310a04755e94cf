//! The compile-time check of an argument's type against its parameter's SQL type.
//!
//! Generated code, for an argument `arg` and the parameter's Rust type `T`, writes (in a block
//! that never runs):
//!
//! ```ignore
//! let expr = dupe_value(arg);                                  // the argument's type U
//! let ty_check = WrapSame::<T, _>::new(&expr).wrap_same();     // T, or Option<T> when U is an option
//! let (mut _ty_check, match_borrow) = MatchBorrow::new(ty_check, &expr);
//! _ty_check = match_borrow.match_borrow();                     // U, or T where U borrows a T
//! ```
//!
//! Both steps pick their impl by method resolution: the impls on the bare struct win where they
//! apply, the impls on a reference to it are the fallback. The assignment only type-checks when
//! the argument's type is the parameter's, an option of it, a reference to either, or the
//! borrowed or owned form of a string or a vector (`&str` for `String`, `&[T]` for `Vec<T>`, and
//! the reverse); any other type is a "mismatched types" error at the argument.

use std::marker::PhantomData;

/// A value of the type behind the reference; never called at run time.
pub fn dupe_value<T>(_t: &T) -> T {
    unreachable!("ty_match::dupe_value is only type-checked")
}

pub struct WrapSame<T, U>(PhantomData<T>, PhantomData<U>);

impl<T, U> WrapSame<T, U> {
    pub fn new(_arg: &U) -> Self {
        WrapSame(PhantomData, PhantomData)
    }
}

pub trait WrapSameExt: Sized {
    type Wrapped;

    fn wrap_same(self) -> Self::Wrapped {
        unreachable!("ty_match::WrapSameExt::wrap_same is only type-checked")
    }
}

impl<T, U> WrapSameExt for WrapSame<T, Option<U>> {
    type Wrapped = Option<T>;
}

impl<T, U> WrapSameExt for WrapSame<T, &'_ Option<U>> {
    type Wrapped = Option<T>;
}

impl<T, U> WrapSameExt for &'_ WrapSame<T, U> {
    type Wrapped = T;
}

pub struct MatchBorrow<T, U>(PhantomData<T>, PhantomData<U>);

impl<T, U> MatchBorrow<T, U> {
    pub fn new(t: T, _u: &U) -> (T, Self) {
        (t, MatchBorrow(PhantomData, PhantomData))
    }
}

pub trait MatchBorrowExt: Sized {
    type Matched;

    fn match_borrow(self) -> Self::Matched {
        unreachable!("ty_match::MatchBorrowExt::match_borrow is only type-checked")
    }
}

// The fallback: the argument's own type, which must then be the expected one.
impl<T, U> MatchBorrowExt for &'_ MatchBorrow<T, U> {
    type Matched = U;
}

// A reference to the expected type, or an option of references.
impl<'a, T> MatchBorrowExt for MatchBorrow<T, &'a T> {
    type Matched = T;
}

impl<'a, T> MatchBorrowExt for MatchBorrow<Option<T>, Option<&'a T>> {
    type Matched = Option<T>;
}

// An owned type and its borrowed form stand for each other.
macro_rules! owned_and_borrowed {
    ($(@$t:ident)? $owned:ty, $borrowed:ty) => {
        impl<'a, $($t)?> MatchBorrowExt for MatchBorrow<$owned, &'a $borrowed> {
            type Matched = $owned;
        }
        impl<'a, 'b, $($t)?> MatchBorrowExt for MatchBorrow<$owned, &'a &'b $borrowed> {
            type Matched = $owned;
        }
        impl<'a, $($t)?> MatchBorrowExt for MatchBorrow<&'a $borrowed, $owned> {
            type Matched = &'a $borrowed;
        }
        impl<'a, 'b, $($t)?> MatchBorrowExt for MatchBorrow<&'a $borrowed, &'b $owned> {
            type Matched = &'a $borrowed;
        }
        impl<'a, $($t)?> MatchBorrowExt for MatchBorrow<Option<$owned>, Option<&'a $borrowed>> {
            type Matched = Option<$owned>;
        }
        impl<'a, 'b, $($t)?> MatchBorrowExt for MatchBorrow<Option<$owned>, &'a Option<&'b $borrowed>> {
            type Matched = Option<$owned>;
        }
        impl<'a, $($t)?> MatchBorrowExt for MatchBorrow<Option<&'a $borrowed>, Option<$owned>> {
            type Matched = Option<&'a $borrowed>;
        }
        impl<'a, 'b, $($t)?> MatchBorrowExt for MatchBorrow<Option<&'a $borrowed>, Option<&'b $owned>> {
            type Matched = Option<&'a $borrowed>;
        }
        impl<'a, 'b, $($t)?> MatchBorrowExt for MatchBorrow<Option<&'a $borrowed>, &'b Option<$owned>> {
            type Matched = Option<&'a $borrowed>;
        }
    };
}

owned_and_borrowed!(String, str);
// Byte strings and the arrays of PostgreSQL: a vector and a slice of its element type.
owned_and_borrowed!(@T Vec<T>, [T]);
