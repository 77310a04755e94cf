#pragma once
// TypeChecking<DB>: the per-database table of the query macros: the Rust type text of a
// parameter or a result column of a type description, and the feature that would provide it.

#include <concepts>
#include <optional>
#include <string_view>

namespace vorn {

// Specialised per database:
//   static std::optional<std::string_view> param_type_for_id(const typename DB::TypeInfo&);
//   static std::optional<std::string_view> return_type_for_id(const typename DB::TypeInfo&);
//   static std::optional<std::string_view> get_feature_gate(const typename DB::TypeInfo&);
template <class DB>
struct TypeChecking;

template <class DB>
concept HasTypeChecking = requires(const typename DB::TypeInfo& ty) {
  { TypeChecking<DB>::param_type_for_id(ty) } -> std::same_as<std::optional<std::string_view>>;
  { TypeChecking<DB>::return_type_for_id(ty) } -> std::same_as<std::optional<std::string_view>>;
  { TypeChecking<DB>::get_feature_gate(ty) } -> std::same_as<std::optional<std::string_view>>;
};

}  // namespace vorn
