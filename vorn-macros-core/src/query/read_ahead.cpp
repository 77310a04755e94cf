#include "query/read_ahead.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/core/fs.h"

// The thread opens files with O_CLOEXEC only, and the core starts programs through posix_spawn
// alone, whose child runs nothing but exec: no lock the thread holds is ever needed in a child.

namespace vorn::macros::query::read_ahead {

namespace {

// Shared by the callers and the thread. Made at the first call, before the thread starts, so it
// is destroyed only after the thread was stopped.
struct State {
  std::mutex mutex;
  std::condition_variable wake;  // for the thread: a directory queued, or stop
  std::condition_variable idle;  // for tests: nothing queued or being read
  std::unordered_map<std::string, DynQueryData> records;  // read ahead, by path
  std::unordered_set<std::string> claimed;                // paths the callers read themselves
  std::unordered_map<std::string, int> reads;             // by directory; -1 once queued
  std::deque<std::string> queue;                          // directories to read
  bool started = false;
  bool failed = false;  // no thread could be started
  bool busy = false;  // the thread is reading a directory
  std::atomic<bool> stop = false;
  Budget budget;
};

State& state() {
  static State s;
  return s;
}

// Entries looked at in a directory at most, records or not.
constexpr std::size_t kMaxListed = 65536;

// The names of the record files among the first kMaxListed entries of `dir`. Entries that are
// surely not regular files are left out; the read refuses the rest that are not (a link is
// followed to see).
std::vector<std::string> list_records(const std::string& dir, const std::atomic<bool>& stop) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  for (std::size_t looked = 0; looked < kMaxListed && !stop; ++looked) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    std::string_view name = e->d_name;
    if (name.starts_with("query-") && name.ends_with(".json")) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Reads and parses the records of `dir` that no caller read, within the budget.
void read_directory(State& s, const std::string& dir) {
  for (const std::string& name : list_records(dir, s.stop)) {
    if (s.stop) return;
    std::string path = join_path(dir, name);
    std::size_t most_bytes;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.budget.files == 0 || s.budget.bytes == 0) return;
      if (s.claimed.contains(path) || s.records.contains(path)) continue;
      --s.budget.files;
      most_bytes = std::min(kMaxRecordSize, s.budget.bytes);
    }
    // As the callers read it: regular files only, never blocking on a FIFO.
    auto text = read_generated_file_if_present(path, most_bytes);
    if (!text || !*text) continue;
    auto record = DynQueryData::from_json_text(**text);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.budget.bytes -= std::min(s.budget.bytes, (*text)->size());
    if (!record || s.claimed.contains(path)) continue;
    record->typed = std::make_shared<TypedRecordSlot>();
    s.records.emplace(std::move(path), std::move(record).value());
  }
}

// The thread. Made when it starts, so that it is destroyed (at exit, or when the library is
// unloaded) before every static the thread's code uses: the callers' own reads and parses made
// those before. Stopping waits for the file being read at most.
class Reader {
 public:
  // Throws std::system_error when no thread can be started.
  explicit Reader(State& s) : s_(s), pid_(::getpid()), thread_([this] { run(); }) {}
  ~Reader() {
    // A forked child that exits has no thread to wait for, and the mutex may have been held by
    // the thread at the fork: it is left alone.
    if (::getpid() != pid_) {
      thread_.detach();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(s_.mutex);
      s_.stop = true;
    }
    s_.wake.notify_all();
    thread_.join();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

 private:
  void run() {
    std::unique_lock<std::mutex> lock(s_.mutex);
    for (;;) {
      s_.wake.wait(lock, [this] { return s_.stop || !s_.queue.empty(); });
      if (s_.stop) return;
      std::string dir = std::move(s_.queue.front());
      s_.queue.pop_front();
      s_.busy = true;
      lock.unlock();
      try {
        read_directory(s_, dir);
      } catch (...) {
        // What was not read ahead (for want of memory, say), the callers read.
      }
      lock.lock();
      s_.busy = false;
      if (s_.queue.empty()) s_.idle.notify_all();
    }
  }

  State& s_;
  pid_t pid_;
  std::thread thread_;
};

void start(State& s) {
  try {
    static Reader reader(s);
  } catch (const std::system_error&) {
    // Nothing is read ahead: the callers read every record themselves.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failed = true;
    s.queue.clear();
    s.idle.notify_all();
  }
}

}  // namespace

std::optional<DynQueryData> take(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (auto node = s.records.extract(path)) return std::move(node.mapped());
  s.claimed.insert(path);
  return std::nullopt;
}

void note_read(std::string_view dir) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  int& reads = s.reads[std::string(dir)];
  if (reads < 0 || ++reads < kReadsBeforeReadingAhead) return;
  reads = -1;
  if (s.failed) return;
  s.queue.emplace_back(dir);
  bool first = !std::exchange(s.started, true);
  lock.unlock();
  if (first) {
    start(s);
  } else {
    s.wake.notify_one();
  }
}

void wait_until_idle() {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.idle.wait(lock, [&s] { return s.queue.empty() && !s.busy; });
}

void set_budget(Budget budget) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.budget = budget;
}

}  // namespace vorn::macros::query::read_ahead
