# vorn_sqlite3: the SQLite 3.46.0 amalgamation as a static library of its own, linked into the
# driver (never the system's libsqlite3). It depends on nothing of ours, so the build compiles it
# alongside the rest. Included from the top-level CMakeLists.txt.
#
# The amalgamation is looked up in VORN_SQLITE_DIR (default: .deps/sqlite-3.46.0 at the top of
# the source tree). When it is not there, tools/fetch-sqlite puts it there at configure time:
# from the file named by the environment variable VORN_SQLITE_AMALGAMATION (an already fetched
# sqlite3.c with its sqlite3.h beside it), else from the npm registry. Later builds, of this or
# any other build directory, find it without the network.

set(VORN_SQLITE_DIR "${PROJECT_SOURCE_DIR}/.deps/sqlite-3.46.0" CACHE PATH
    "Directory holding the SQLite 3.46.0 amalgamation (sqlite3.c, sqlite3.h)")
set(vorn_sqlite3_sha256 878b1723977e24f52a18561b5a1bce58dd330ab70be322d7b838b6510a7814e8)
set(vorn_sqlite3h_sha256 d088aa96aa70db50f02acc5c86eca61a5d17556e4c363b9c06079239bf7f87b1)

function(vorn_sqlite3_checked out)
  set(ok TRUE)
  foreach(pair "sqlite3.c:${vorn_sqlite3_sha256}" "sqlite3.h:${vorn_sqlite3h_sha256}")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 want)
    if(EXISTS "${VORN_SQLITE_DIR}/${file}")
      file(SHA256 "${VORN_SQLITE_DIR}/${file}" got)
    else()
      set(got "")
    endif()
    if(NOT got STREQUAL want)
      set(ok FALSE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

vorn_sqlite3_checked(vorn_sqlite3_ok)
if(NOT vorn_sqlite3_ok)
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/tools/fetch-sqlite" "${VORN_SQLITE_DIR}"
                  RESULT_VARIABLE fetch_rc)
  vorn_sqlite3_checked(vorn_sqlite3_ok)
  if(NOT fetch_rc EQUAL 0 OR NOT vorn_sqlite3_ok)
    message(FATAL_ERROR "The SQLite 3.46.0 amalgamation is not in ${VORN_SQLITE_DIR} and could not "
                        "be fetched: run tools/fetch-sqlite, or set VORN_SQLITE_AMALGAMATION to the "
                        "path of an already fetched sqlite3.c")
  endif()
endif()

add_library(vorn_sqlite3 STATIC "${VORN_SQLITE_DIR}/sqlite3.c")
# Third-party code: its own warnings are not ours.
target_compile_options(vorn_sqlite3 PRIVATE -w)
target_include_directories(vorn_sqlite3 SYSTEM PUBLIC "${VORN_SQLITE_DIR}")
target_compile_definitions(vorn_sqlite3
  PUBLIC SQLITE_THREADSAFE=1 SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_UNLOCK_NOTIFY)
# -O1 in every build type: it halves the longest single compilation of a user's first build
# against -O2 (about 12 s against 26 s on one core), and the describe spends little time in it.
target_compile_options(vorn_sqlite3 PRIVATE -O1)
# Its symbols stay inside the proc-macro library, which must not bind to another SQLite.
set_target_properties(vorn_sqlite3 PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(vorn_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
