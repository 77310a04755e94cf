#pragma once
// The JSON tree types, JsonError and JsonResult, and JsonForm<T>, the hook through which a type
// writes itself as JSON and reads itself back. The declarations only: json_reader.h has the
// tree's definition and the readers.

#include <concepts>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn::json {

// Read from a parsed tree (members sorted by name); written as an insertion-ordered tree.
using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

class JsonError final : public StdError {
 public:
  explicit JsonError(std::string message) : message_(std::move(message)) {}
  std::string display() const override { return message_; }
  std::string debug() const override;

 private:
  std::string message_;
};

template <class T>
using JsonResult = Expected<T, JsonError>;

}  // namespace vorn::json

namespace vorn {

// Specialised by each type with a JSON form (the drivers' columns and type descriptions):
//   static json::OrderedValue to_json(const T&);
//   static json::JsonResult<T> from_json(const json::Value&);
template <class T>
struct JsonForm;

// Checked through decltype, so that it holds alike where the tree types are incomplete.
template <class T>
concept HasJsonForm = requires(const T& t, const json::Value& v) {
  requires std::same_as<decltype(JsonForm<T>::to_json(t)), json::OrderedValue>;
  requires std::same_as<decltype(JsonForm<T>::from_json(v)), json::JsonResult<T>>;
};

}  // namespace vorn
