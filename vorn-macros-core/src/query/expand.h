#pragma once
// The query macro's expansion: settings, the choice between an online describe and cached data,
// the driver table, and the generated block around the argument and output code.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "database/database_ext.h"
#include "database/describe_blocking.h"
#include "query/args.h"
#include "query/data.h"
#include "query/input.h"
#include "query/output.h"
#include "query/settings.h"
#include "vorn/core/type_info.h"
#include "vorn/core/url.h"

namespace vorn::macros::query {

struct QueryDataSource {
  struct Online {
    std::string database_url;
    Url url;
  };
  struct Offline {
    DynQueryData data;
  };
  std::variant<Online, Offline> v;

  static Expected<QueryDataSource, BoxDynError> live(std::string url);
};

struct DriverEntry {
  std::string_view db_name;
  std::span<const std::string_view> url_schemes;
  Expected<TokenStream, BoxDynError> (*expand_fn)(QueryMacroInput, QueryDataSource);
};

bool matches_driver(const QueryDataSource& source, const DriverEntry& driver);

// Expands a parsed input with the drivers given (in order).
Expected<TokenStream, BoxDynError> expand_input(QueryMacroInput input, std::span<const DriverEntry> drivers);

// Writes the record into the directory named by VORN_OFFLINE_DIR of the process environment.
Expected<void, BoxDynError> write_back(const std::function<Expected<void, BoxDynError>(const std::filesystem::path&)>& save);

template <class DB>
Expected<TokenStream, BoxDynError> expand_with_data(QueryMacroInput input, const QueryData<DB>& data, bool offline) {
  const Describe<DB>& describe = data.describe;
  if (auto params = describe.get_parameters()) {
    size_t count = params->is_left() ? params->as_left()->size() : *params->as_right();
    if (count != input.args.size()) {
      return unexpected(BoxDynError(fmt::format("expected {} parameters, got {}", count, input.args.size())));
    }
  }
  // The inner block's code is gathered in one stream, which the block then takes as it is.
  TokenStream body = quote("use ::vorn::Arguments as _;");
  body.reserve(128 + 16 * input.args.size());  // room for the argument code and the output
  VORN_TRY(append_args<DB>(body, input, describe));
  Ident query_args = make_ident("query_args");
  const TokenStream& db = database::DatabaseExt<DB>::db_path();

  bool all_void = true;
  for (const auto& c : describe.columns) all_void = all_void && vorn::is_void(c.type_info());
  if (all_void) {
    body.append(query_file_tie(input));
    quote_into(body, "::vorn::__query_with_result::<#db, _>(#sql, #args)",
               {{"db", db}, {"sql", make_string_literal(input.sql)}, {"args", query_args}});
  } else if (input.record.kind == RecordType::Kind::Explicit) {
    std::vector<RustColumn> columns = VORN_TRY(columns_to_rust(describe));
    body.append(quote_query_as<DB>(input, input.record.type->tokens, query_args, columns));
  } else if (input.record.kind == RecordType::Kind::Scalar) {
    body.append(query_file_tie(input));
    body.append(VORN_TRY(quote_query_scalar(input, query_args, describe)));
  } else {
    std::vector<RustColumn> columns = VORN_TRY(columns_to_rust(describe));
    for (const RustColumn& c : columns) {
      if (c.column_type.is_wildcard()) {
        return unexpected(BoxDynError(
            "wildcard overrides are only allowed with an explicit record type, e.g. `query_as!()` and its variants"));
      }
    }
    std::vector<TokenTree> idents;
    std::vector<TokenStream> types;
    idents.reserve(columns.size());
    types.reserve(columns.size());
    for (const RustColumn& c : columns) {
      idents.emplace_back(c.ident);
      types.push_back(c.column_type.to_tokens());
    }
    quote_into(body, "#[derive(Debug)] #[allow(non_snake_case)] struct Record { #(#idents: #types,)* }",
               {{"idents", QuoteArg::each(std::move(idents))}, {"types", std::move(types)}});
    body.append(quote_query_as<DB>(input, quote("Record"), query_args, columns));
  }

  TokenStream result = quote("{ #[allow(clippy::all)] { #body } }", {{"body", std::move(body)}});
  if (!offline) {
    VORN_TRY(write_back([&data](const std::filesystem::path& dir) { return data.save_in(dir); }));
  }
  return result;
}

// The typed record of cached data, read from its JSON tree once per record read from a file and
// then shared through the record's slot.
template <class DB>
Expected<std::shared_ptr<const QueryData<DB>>, BoxDynError> typed_query_data(DynQueryData data) {
  std::shared_ptr<TypedRecordSlot> slot = data.typed;
  if (slot != nullptr) {
    if (auto made = std::static_pointer_cast<const QueryData<DB>>(slot->get(DB::DB_NAME))) {
      if (data.db_name == DB::DB_NAME && data.hash == made->hash && data.query == made->query) return made;
    }
  }
  auto typed = std::make_shared<const QueryData<DB>>(VORN_TRY(QueryData<DB>::from_dyn_data(std::move(data))));
  if (slot != nullptr) slot->set(DB::DB_NAME, typed);
  return typed;
}

template <class DB>
Expected<TokenStream, BoxDynError> expand_with(QueryMacroInput input, QueryDataSource source) {
  if (auto* offline = std::get_if<QueryDataSource::Offline>(&source.v)) {
    std::shared_ptr<const QueryData<DB>> data = VORN_TRY(typed_query_data<DB>(std::move(offline->data)));
    return expand_with_data<DB>(std::move(input), *data, true);
  }
  const auto& online = std::get<QueryDataSource::Online>(source.v);
  auto describe = database::describe_blocking<DB>(input.sql, online.database_url);
  if (!describe) return unexpected(BoxDynError(std::move(describe).error()));
  QueryData<DB> data = QueryData<DB>::from_describe(input.sql, std::move(describe).value());
  return expand_with_data<DB>(std::move(input), data, false);
}

// Instantiated once per driver, each in a unit of its own (expand_postgres.cpp, expand_sqlite.cpp).
extern template Expected<TokenStream, BoxDynError> expand_with<Postgres>(QueryMacroInput, QueryDataSource);
extern template Expected<TokenStream, BoxDynError> expand_with<Sqlite>(QueryMacroInput, QueryDataSource);

}  // namespace vorn::macros::query
