#pragma once
// Records read and parsed ahead of the macro calls that ask for them. Once a directory has served
// a few reads, one background thread per process lists its "query-*.json" files, reads and parses
// each one the caller has not read itself, and keeps the result until the caller takes it. The
// caller never waits for the thread: a record not (yet) read ahead, or one the thread could not
// read or parse, the caller reads itself, and reports its errors. A record taken is the
// file as the thread read it, as a cached record is the file as it was first read. Thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "query/data.h"

namespace vorn::macros::query::read_ahead {

// Reads served from a directory before its records are read ahead.
inline constexpr int kReadsBeforeReadingAhead = 4;

// What the thread reads in a process at most, over all directories: a workspace's shared
// directory may hold many records this crate never asks for, kept parsed until exit.
struct Budget {
  std::size_t files = 4096;
  std::size_t bytes = std::size_t{16} << 20;
};

// Records larger than this are left to the caller, so that stopping the thread waits for no
// long parse.
inline constexpr std::size_t kMaxRecordSize = std::size_t{1} << 20;

// The record at `path` if it was read ahead (moved out: it is handed out once). Otherwise none,
// and the thread will not read `path`: the caller reads it.
std::optional<DynQueryData> take(const std::string& path);

// Notes that the caller read a record of the directory `dir` itself; the records of a directory
// that served kReadsBeforeReadingAhead reads start to be read ahead.
void note_read(std::string_view dir);

// For tests: waits until the thread has no directory left to read (at once if it never started).
void wait_until_idle();

// For tests and benchmarks: what the thread may still read from now on.
void set_budget(Budget budget);

}  // namespace vorn::macros::query::read_ahead
