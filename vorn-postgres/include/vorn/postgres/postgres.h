#pragma once
// The PostgreSQL bindings of the core traits for vorn::Postgres: type descriptions, columns,
// rows and values, bind arguments, value codecs, array and range mappings and the type-checking
// table, in one include.

#include "vorn/core/database.h"
#include "vorn/core/describe.h"
#include "vorn/core/row.h"
#include "vorn/core/type_info.h"
#include "vorn/core/value.h"
#include "vorn/postgres/arguments.h"
#include "vorn/postgres/array.h"
#include "vorn/postgres/column.h"
#include "vorn/postgres/query_result.h"
#include "vorn/postgres/row.h"
#include "vorn/postgres/statement.h"
#include "vorn/postgres/type_checking.h"
#include "vorn/postgres/type_info.h"
#include "vorn/postgres/types.h"
#include "vorn/postgres/value.h"
