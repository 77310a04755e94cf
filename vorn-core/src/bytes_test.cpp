#include "vorn/core/bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "vorn/core/bug.h"

namespace vorn {
namespace {

std::vector<std::uint8_t> v(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(Bytes, SlicesShareStorageAndReadsAdvance) {
  Bytes b(v({0, 1, 0, 0, 0, 2, 9, 8, 7}));
  Bytes front = b.split_to(2);
  EXPECT_TRUE(front.shares_storage_with(b));
  EXPECT_EQ(front.get_u16(), 1);
  EXPECT_TRUE(front.empty());
  EXPECT_EQ(b.get_i32(), 2);
  EXPECT_EQ(b.remaining(), 3u);
  Bytes tail = b.split_off(1);
  EXPECT_EQ(b.view(), "\x09");
  EXPECT_EQ(tail.view(), "\x08\x07");
  EXPECT_EQ(tail.slice(1, 2).view(), "\x07");
  EXPECT_THROW(tail.advance(3), InternalBug);
}

TEST(BytesMut, SplitAndRejoinAdjacentPartsWithoutCopying) {
  BytesMut spare = BytesMut::with_capacity(16);
  BytesMut filled;
  spare.put_slice(std::string_view("hello"));
  const std::uint8_t* start = spare.data();
  filled.unsplit(spare.split_to(5));
  spare.put_slice(std::string_view(" world"));
  filled.unsplit(spare.split_to(6));
  EXPECT_EQ(filled.data(), start) << "adjacent parts re-join in place";
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(filled.data()), filled.size()), "hello world");
  EXPECT_TRUE(filled.shares_storage_with(spare));
  EXPECT_EQ(spare.capacity(), 5u);

  // A consumed front part leaves the rest in place; the next part still joins.
  BytesMut message = filled.split_to(6);
  EXPECT_EQ(message.size(), 6u);
  spare.put_slice(std::string_view("!"));
  filled.unsplit(spare.split_to(1));
  EXPECT_EQ(filled.data(), start + 6);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(filled.data()), filled.size()), "world!");

  // Parts that do not touch are copied.
  BytesMut other = BytesMut::copy_from(v({1, 2}));
  filled.unsplit(std::move(other));
  EXPECT_EQ(filled.size(), 8u);
  EXPECT_EQ(filled[7], 2);
}

TEST(BytesMut, FreezeKeepsTheBytes) {
  BytesMut b = BytesMut::with_capacity(4);
  b.put_u32(0x01020304);
  const std::uint8_t* p = b.data();
  Bytes frozen = std::move(b).freeze();
  EXPECT_EQ(frozen.data(), p);
  EXPECT_EQ(frozen.get_u32(), 0x01020304u);
}

// Parts hold the storage for themselves: every one stays readable after the buffer and the
// other parts are gone, and the storage goes with the last (ASan reports a use after free or a
// leak). Enough parts to take references in several batches.
TEST(BytesMut, PartsOutliveTheBufferInAnyOrder) {
  constexpr std::size_t kParts = 3000;
  std::vector<Bytes> kept;
  std::vector<Bytes> copies;
  {
    BytesMut filled;
    BytesMut spare = BytesMut::with_capacity(kParts + 8);
    for (std::size_t i = 0; i < kParts; ++i) spare.put_u8(static_cast<std::uint8_t>(i));
    filled.unsplit(spare.split_to(kParts / 2));
    filled.unsplit(spare.split_to(kParts - kParts / 2));  // joins in place with its references
    for (std::size_t i = 0; i < kParts; ++i) {
      Bytes part = filled.split_to(1).freeze();
      if (i % 3 == 0) copies.push_back(part);
      if (i % 2 == 0) kept.push_back(std::move(part));
    }
    spare.put_slice(std::string_view("tail"));
    Bytes tail = std::move(spare).freeze();
    copies.push_back(tail.slice(1, 3));
  }
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i][0], static_cast<std::uint8_t>(2 * i));
  kept.clear();
  for (std::size_t i = 0; i + 1 < copies.size(); ++i) ASSERT_EQ(copies[i][0], static_cast<std::uint8_t>(3 * i));
  EXPECT_EQ(copies.back().view(), "ai");
}

TEST(BytesCursor, CutsPartsAndCommitsTheConsumedLengthOnce) {
  BytesMut buf = BytesMut::with_capacity(32);
  buf.put_slice(std::string_view("abcdefghij"));
  const std::uint8_t* start = buf.data();
  const std::size_t capacity = buf.capacity();
  Bytes a, b, d;
  {
    BytesCursor c(buf);
    a = c.split_to(3);
    c.advance(2);
    b = c.split_to(2);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], 'h');
    EXPECT_EQ(buf.size(), 10u) << "nothing is committed before commit()";
    c.commit();
    EXPECT_EQ(buf.data(), start + 7);
    EXPECT_EQ(buf.size(), 3u);
    EXPECT_EQ(buf.capacity(), capacity - 7);
    d = c.split_to(1);
    EXPECT_THROW(c.split_to(3), InternalBug);
    EXPECT_THROW(c.advance(3), InternalBug);
  }
  EXPECT_EQ(buf.data(), start + 8) << "the cursor commits when it ends";
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()), "ij");
  EXPECT_EQ(a.view(), "abc");
  EXPECT_EQ(b.view(), "fg");
  EXPECT_EQ(d.view(), "h");
  EXPECT_TRUE(buf.shares_storage_with(a) && buf.shares_storage_with(d));

  // Every reference the cursor took is given back or held by a part: the storage is free to
  // take back exactly when the parts are gone.
  buf.put_slice(std::string_view("kl"));
  EXPECT_FALSE(buf.try_reclaim(0));
  a = b = Bytes();
  EXPECT_FALSE(buf.try_reclaim(0));
  d = Bytes();
  ASSERT_TRUE(buf.try_reclaim(0));
  EXPECT_EQ(buf.data(), start);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()), "ijkl");

  // A buffer changed under a live cursor is left alone; the parts and counts stay right (ASan
  // reports a double free or a leak otherwise).
  {
    BytesCursor c(buf);
    d = c.split_to(1);
    buf.put_slice(std::string_view("m"));
    c.commit();
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()), "jklm") << "appending is fine";
    a = c.split_to(1);
    buf = BytesMut::copy_from(std::vector<std::uint8_t>(4, 7));
    EXPECT_THROW(c.commit(), InternalBug);
    EXPECT_TRUE(c.empty()) << "nothing more is cut from the old storage";
    c.commit();  // the new buffer is then left alone too
  }
  EXPECT_EQ(d.view(), "i");
  EXPECT_EQ(a.view(), "j");
  EXPECT_EQ(buf.size(), 4u);
  EXPECT_EQ(buf[0], 7);

  BytesMut none;
  BytesCursor empty(none);
  EXPECT_TRUE(empty.split_to(0).empty());
  EXPECT_THROW(empty.split_to(1), InternalBug);
}

// Parts cut through cursors, more than one batch of references, outlive the buffer and are
// dropped on another thread (ASan reports a use after free or a leak).
TEST(BytesCursor, PartsOutliveTheBufferOnAnotherThread) {
  constexpr std::size_t kParts = 3000;
  std::vector<Bytes> parts;
  {
    BytesMut buf = BytesMut::with_capacity(kParts);
    for (std::size_t i = 0; i < kParts; ++i) buf.put_u8(static_cast<std::uint8_t>(i));
    BytesCursor first(buf);
    for (std::size_t i = 0; i < kParts / 2; ++i) parts.push_back(first.split_to(1));
    first.commit();
    BytesCursor second(buf);
    while (!second.empty()) parts.push_back(second.split_to(1));
  }
  std::thread([parts = std::move(parts)] {
    for (std::size_t i = 0; i < parts.size(); ++i) ASSERT_EQ(parts[i][0], static_cast<std::uint8_t>(i));
  }).join();
}

TEST(Bytes, CopiesAndMovesKeepOneStorage) {
  Bytes a = Bytes::copy_from(std::string_view("abc"));
  Bytes b = a;
  Bytes c = std::move(a);
  EXPECT_TRUE(a.empty()) << "a moved-from Bytes is empty";
  EXPECT_TRUE(b.shares_storage_with(c));
  b = c;
  c = std::move(b);
  b = Bytes();
  EXPECT_EQ(c.view(), "abc");
}

// A copy made after another was dropped, freed with the block on another thread; a later drop
// from another block here touches only that block (ASan sees a use after free otherwise).
TEST(Bytes, CopyAfterADropThenFreedElsewhere) {
  BytesMut first = BytesMut::with_capacity(64);
  first.put_slice(std::string_view("abcdefgh"));
  Bytes x = std::move(first).freeze();
  Bytes y = x;
  { Bytes dropped = std::move(y); }
  Bytes z = x;
  std::thread([zz = std::move(z), xx = std::move(x)] {}).join();
  BytesMut second = BytesMut::with_capacity(64);
  second.put_slice(std::string_view("ijkl"));
  Bytes p = std::move(second).freeze();
  Bytes q = p;
  { Bytes dropped = std::move(q); }
  EXPECT_EQ(p.view(), "ijkl");
}

// Parts cut on one thread may be copied and dropped on another while the owner goes on cutting
// parts of the same storage.
TEST(BytesMut, PartsReleasedOnAnotherThread) {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Bytes> queue;
  bool done = false;
  std::size_t seen = 0;
  std::thread consumer([&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty()) return;
      Bytes part = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      Bytes copy = part;
      seen += copy.size();
    }
  });
  constexpr std::size_t kBlocks = 20, kPerBlock = 2000;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    BytesMut filled = BytesMut::copy_from(std::vector<std::uint8_t>(kPerBlock, 7));
    for (std::size_t i = 0; i < kPerBlock; ++i) {
      Bytes part = filled.split_to(1).freeze();
      Bytes mine = part;
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(part));
      ready.notify_one();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ready.notify_one();
  consumer.join();
  EXPECT_EQ(seen, kBlocks * kPerBlock);
}

// try_reclaim takes the storage back only once no part is held anywhere: drops on this thread
// and on other threads, whether or not they live on, count at once.
TEST(BytesMut, ReclaimOnlyWhenNoPartIsHeld) {
  auto cut = [](BytesMut& buf, std::size_t n) { return buf.split_to(n).freeze(); };
  {
    BytesMut buf = BytesMut::copy_from(std::vector<std::uint8_t>(64, 1));
    Bytes a = cut(buf, 10), b = cut(buf, 10);
    buf[0] = 9;
    EXPECT_FALSE(buf.try_reclaim(0)) << "two parts held";
    a = Bytes();
    EXPECT_FALSE(buf.try_reclaim(0)) << "one part held";
    Bytes copy = b;
    b = Bytes();
    EXPECT_FALSE(buf.try_reclaim(0)) << "a copy is held";
    copy = Bytes();
    EXPECT_FALSE(buf.try_reclaim(65)) << "more than the storage holds";
    ASSERT_TRUE(buf.try_reclaim(20));
    EXPECT_EQ(buf.size(), 44u);
    EXPECT_EQ(buf.capacity(), 64u);
    EXPECT_EQ(buf[0], 9) << "the content moved to the front";
  }
  {
    // Dropped on a thread that exits.
    BytesMut buf = BytesMut::copy_from(std::vector<std::uint8_t>(64, 1));
    Bytes a = cut(buf, 10);
    std::thread([part = std::move(a)]() mutable { Bytes copy = part; }).join();
    EXPECT_TRUE(buf.try_reclaim(0));
  }
  {
    // Dropped on a thread that lives on.
    BytesMut buf = BytesMut::copy_from(std::vector<std::uint8_t>(64, 1));
    Bytes a = cut(buf, 10);
    std::mutex mutex;
    std::condition_variable cv;
    int stage = 0;
    auto wait_for = [&](int s) {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return stage >= s; });
    };
    auto advance_to = [&](int s) {
      std::lock_guard<std::mutex> lock(mutex);
      stage = s;
      cv.notify_all();
    };
    std::thread t([&] {
      wait_for(1);
      a = Bytes();
      advance_to(2);
      wait_for(3);
    });
    EXPECT_FALSE(buf.try_reclaim(0)) << "a part held on the other thread";
    advance_to(1);
    wait_for(2);
    EXPECT_TRUE(buf.try_reclaim(0)) << "the drop on a live thread counts at once";
    advance_to(3);
    t.join();
  }
}

// Owner cuts and reclaims storage while other threads check, copy and drop the parts, and hand
// copies back to the owner to drop; run under ASan. A part whose bytes were reused
// while held shows as a wrong byte.
TEST(BytesMut, ReclaimRacesWithPartsOnOtherThreads) {
  constexpr std::size_t kParts = 60000, kSize = 24, kBlock = 4096;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<std::size_t, Bytes>> to_check, back;
  bool done = false;
  constexpr int kCheckers = 3;
  int drains = 0, drained = 0;
  std::atomic<std::size_t> wrong{0}, checked{0};
  auto tag = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); };
  std::vector<std::thread> checkers;
  for (int t = 0; t < kCheckers; ++t) {
    checkers.emplace_back([&] {
      // Parts held a while after their check and checked again when let go.
      std::deque<std::pair<std::size_t, Bytes>> window;
      auto let_go = [&](std::size_t keep) {
        for (; window.size() > keep; window.pop_front())
          for (std::uint8_t byte : window.front().second) wrong += byte != tag(window.front().first);
      };
      int seen_drain = 0;
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done || !to_check.empty() || drains != seen_drain; });
        if (drains != seen_drain) {
          lock.unlock();
          let_go(0);
          lock.lock();
          seen_drain = drains;
          ++drained;
          lock.unlock();
          cv.notify_all();
          continue;
        }
        if (to_check.empty()) return;
        auto [i, part] = std::move(to_check.front());
        to_check.pop_front();
        lock.unlock();
        cv.notify_all();
        Bytes copy = part;
        part = Bytes();
        for (std::uint8_t byte : copy) wrong += byte != tag(i);
        ++checked;
        if (i % 5 == 0) {
          std::lock_guard<std::mutex> relock(mutex);
          back.emplace_back(i, copy);
        }
        window.emplace_back(i, std::move(copy));
        let_go(40);
      }
    });
  }
  std::thread owner([&] {
    BytesMut buf = BytesMut::with_capacity(kBlock);
    std::size_t reclaimed = 0, laps = 0;
    auto check_back = [&](std::deque<std::pair<std::size_t, Bytes>> parts) {
      for (auto& [at, held] : parts)
        for (std::uint8_t byte : held) wrong += byte != tag(at);
    };
    for (std::size_t i = 0; i < kParts; ++i) {
      if (buf.capacity() - buf.size() < kSize) {
        if (++laps % 2 == 0) {
          // Now and then let the checkers catch up, so that the storage is free to take back.
          std::deque<std::pair<std::size_t, Bytes>> mine;
          {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return to_check.empty(); });
            ++drains;
            drained = 0;
            cv.notify_all();
            cv.wait(lock, [&] { return drained == kCheckers; });
            mine.swap(back);
          }
          check_back(std::move(mine));
        }
        if (buf.try_reclaim(kSize)) {
          ++reclaimed;
        } else {
          buf = BytesMut::with_capacity(kBlock);
        }
      }
      std::vector<std::uint8_t> bytes(kSize, tag(i));
      buf.put_slice(ByteSpan(bytes));
      // Every other part is cut through a short-lived cursor, which borrows the buffer's
      // references and gives back the rest.
      Bytes part = i % 2 ? buf.split_to(kSize).freeze() : BytesCursor(buf).split_to(kSize);
      if (i % 3 == 0) continue;  // dropped here at once
      std::deque<std::pair<std::size_t, Bytes>> mine;
      {
        std::lock_guard<std::mutex> lock(mutex);
        to_check.emplace_back(i, std::move(part));
        mine.swap(back);
      }
      cv.notify_all();
      check_back(std::move(mine));
    }
    EXPECT_GT(reclaimed, 0u) << "storage was never taken back";
  });
  owner.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  cv.notify_all();
  for (std::thread& t : checkers) t.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(checked.load(), kParts - (kParts + 2) / 3);
}

TEST(BufMut, IntegersOfEachWidthAndOrder) {
  std::vector<std::uint8_t> out;
  VecBuf w(out);
  w.put_u8(1);
  w.put_i16(-2);
  w.put_u32(0x0A0B0C0D);
  w.put_u32_le(0x0A0B0C0D);
  w.put_i64(-1);
  w.put_bytes(7, 3);
  EXPECT_EQ(out, v({1, 0xFF, 0xFE, 0x0A, 0x0B, 0x0C, 0x0D, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                    0xFF, 0xFF, 0xFF, 7, 7, 7}));
  auto chunk = w.chunk_mut();
  ASSERT_GE(chunk.size(), 2u);
  chunk[0] = 'o';
  chunk[1] = 'k';
  w.advance_mut(2);
  EXPECT_EQ(out.size(), 24u);
  EXPECT_EQ(out[22], 'o');
}

TEST(VecBuf, ChunkMutKeepsTheWrittenLength) {
  std::vector<std::uint8_t> out = v({1, 2, 3});
  VecBuf w(out);
  auto chunk = w.chunk_mut();
  ASSERT_FALSE(chunk.empty());
  EXPECT_EQ(out, v({1, 2, 3})) << "asking for room wrote nothing";
  chunk[0] = 9;
  w.advance_mut(1);
  EXPECT_EQ(out, v({1, 2, 3, 9}));
  w.chunk_mut();
  w.advance_mut(0);
  EXPECT_EQ(out, v({1, 2, 3, 9}));
  EXPECT_THROW(w.advance_mut(chunk.size() + 1), InternalBug);
}

TEST(ReadBuf, InitMutOfGrowableBufferFillsToCapacity) {
  BytesMut b = BytesMut::with_capacity(8);
  b.put_slice(std::string_view("abc"));
  ReadBuf& rb = b;
  auto all = rb.init_mut();
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(b.size(), 8u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(all.data()), 3), "abc");
  for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(all[i], 0);
  EXPECT_EQ(rb.init_mut().size(), 8u) << "a full buffer gains nothing";
  EXPECT_EQ(b.size(), 8u);
}

TEST(ReadBuf, PlainSliceIsItsOwnRoom) {
  std::uint8_t raw[4] = {9, 9, 9, 9};
  SliceBuf s(raw);
  EXPECT_EQ(s.remaining_mut(), 4u);
  EXPECT_EQ(s.init_mut().data(), raw);
  s.put_u16(0x0102);
  EXPECT_EQ(s.remaining_mut(), 2u);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[1], 2);
  EXPECT_THROW(s.put_u32(1), InternalBug);
}

TEST(ReserveAdditional, RunOfAppendsMovesTheVectorLogarithmically) {
  std::vector<std::uint8_t> buf;
  const std::uint8_t* storage = buf.data();
  int moves = 0;
  for (int i = 0; i < 100000; ++i) {
    reserve_additional(buf, 7);
    if (buf.data() != storage) ++moves, storage = buf.data();
    buf.insert(buf.end(), 7, 1);
    ASSERT_EQ(buf.data(), storage) << "the reserved room was not enough at append " << i;
  }
  EXPECT_LE(moves, 21) << "700,000 bytes in at most 21 doublings";

  std::vector<std::uint8_t> small(10);
  small.shrink_to_fit();
  reserve_additional(small, 100);
  EXPECT_GE(small.capacity(), 110u) << "a reservation past double the capacity gets all it asks";
  std::size_t capacity = small.capacity();
  reserve_additional(small, capacity - small.size());
  EXPECT_EQ(small.capacity(), capacity) << "room enough: nothing moves";
}

}  // namespace
}  // namespace vorn
