// Benchmark program for encoding many frontend messages into one buffer (see bench/pg_encode/run).
//
//   vorn_bench_pg_encode [ROUNDS]
//     For 1,000, 10,000 and 100,000 messages: encodes Bind+Sync pairs into one fresh buffer (the
//     arguments of each Bind built with PgArguments: an int4 and a short text), and prints the
//     best and the mean of ROUNDS (default 7) rounds in nanoseconds per message. The buffer starts
//     empty in every round, so its growth is part of what is measured; the cost per message stays
//     flat when the buffer grows geometrically.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/postgres/arguments.h"
#include "vorn/postgres/message/bind.h"
#include "vorn/postgres/message/sync.h"
#include "vorn/postgres/types.h"

namespace {

using namespace vorn::postgres;
using Clock = std::chrono::steady_clock;

constexpr PgValueFormat kBinary[] = {PgValueFormat::Binary};

// Encodes `pairs` Bind+Sync pairs into one buffer; returns its size.
std::size_t encode_pairs(int pairs) {
  std::vector<std::uint8_t> buf;
  for (int i = 0; i < pairs; ++i) {
    PgArguments args;
    args.reserve(2, 32);
    if (!args.add(std::int32_t{i}) || !args.add(std::string_view("name"))) throw std::runtime_error("arguments");
    Bind bind{PortalId::unnamed(), StatementId::numbered(1), kBinary, 2, args.buffer.bytes, kBinary};
    if (!encode_message(buf, bind) || !encode_message(buf, Sync{})) throw std::runtime_error("encode");
  }
  return buf.size();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::printf("%-34s %12s %12s %12s\n", "Bind+Sync pairs in one buffer", "messages", "best (ns)", "mean (ns)");
  for (int pairs : {1000, 10000, 100000}) {
    double best = 0, sum = 0;
    std::size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      bytes = encode_pairs(pairs);
      double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (2.0 * pairs);
      best = r == 0 ? ns : std::min(best, ns);
      sum += ns;
    }
    std::printf("%-34d %12d %12.1f %12.1f  (%zu bytes)\n", pairs, 2 * pairs, best, sum / rounds, bytes);
  }
  std::printf("(per message, best and mean of %d rounds)\n", rounds);
  return 0;
}
