// Writes the seed corpus: the decoder inputs of the unit tests, one file per input, each the
// selector byte of its decoder followed by the body. Usage: vorn_postgres_fuzz_seeds DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "testing/wire.h"
#include "protocol_decoders.h"

namespace {

struct Seed {
  std::string_view decoder;
  std::string_view wire;  // in the unit tests' wire notation
};

// Framed messages for the stream selector: type byte, length, body.
const Seed kSeeds[] = {
    {"authentication", "00 00 00 00"},
    {"authentication", "00 00 00 03"},
    {"authentication", "00 00 00 05 01 02 03 04"},
    {"authentication", "00 00 00 02"},
    {"authentication", R"(00 00 00 0a "SCRAM-SHA-256-PLUS" 00 "SCRAM-SHA-256" 00 00)"},
    {"authentication", R"(00 00 00 0b "r=abc,s=QSNP,i=4096")"},
    {"authentication", R"(00 00 00 0c "v=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")"},
    {"sasl_continue", R"("r=abc,s=QSNP,i=4096")"},
    {"sasl_continue", R"("i=10000abc")"},
    {"sasl_continue", R"("i=+")"},
    {"sasl_continue", R"("r=a,r=b,m=ext")"},
    {"sasl_continue", R"("r=abc,")"},
    {"sasl_final", R"("v=AQI=")"},
    {"sasl_final", R"("e=invalid-proof")"},
    {"sasl_mechanisms", R"("SCRAM-SHA-256-PLUS" 00 "SCRAM-SHA-256" 00)"},
    {"backend_key_data", "00 00 30 39 ff ff ff fe"},
    {"command_complete", R"("INSERT 0 5" 00)"},
    {"command_complete", R"("UPDATE 18446744073709551616" 00)"},
    {"notice", R"("SERROR" 00 "VERROR" 00 "C23505" 00 "Mduplicate key" 00 "nt_pkey" 00 00)"},
    {"notice", R"("SFEHLER" 00 "C42P01" 00 00)"},
    {"notice", R"("VWarning" 00 00)"},
    {"notice", R"("M" ff 00 00)"},
    {"database_error", R"("VERROR" 00 "C42P01" 00 "Mrelation does not exist" 00 "P15" 00 "L1392" 00 00)"},
    {"database_error", R"("p3" 00 "qSELECT 1" 00 00)"},
    {"notification", R"(00 00 00 2a "jobs" 00 ff fe 00)"},
    {"parameter_status", R"("server_version" 00 "16.2" 00)"},
    {"parse_complete", ""},
    {"ready_for_query", "49"},
    {"ready_for_query", "58"},
    {"data_row", "00 02 ff ff ff ff 00 00 00 02 41 42"},
    {"data_row", "00 01 00 00"},
    {"data_row", "00 01 00 00 00 05 41"},
    {"data_row", "00 01 7f ff ff ff 41"},
    {"parameter_description", "00 07 00 00 00 17 00 00 00 19 00 00 00 14 00 00 00 10 00 00 00 15 00 00 00 1a 00 00 0b 86"},
    {"parameter_description", "ff ff"},
    {"row_description", R"(00 02 "id" 00 00 00 40 00 00 01 00 00 00 17 00 04 ff ff ff ff 00 01 "?column?" 00 00 00 00 00 00 00 00 00 00 19 ff ff 00 00 00 2a 00 00)"},
    {"row_description", R"(00 01 "id" 00 00 00 40 00 00 01 00 00 00 17 00 04 ff ff ff ff 00)"},
    {"stream", R"(54 00 00 00 1b 00 01 "id" 00 00 00 40 00 00 01 00 00 00 17 00 04 ff ff ff ff 00 01 44 00 00 00 0e 00 01 00 00 00 04 00 00 00 07)"},
    {"stream", R"(74 00 00 00 0a 00 01 00 00 00 17 44 00 00 00 05 00)"},
    {"stream", R"(5A 00 00 00 05 "I" 31 00 00 00 04 53 00 00 00 16 "TimeZone" 00 "Etc/UTC" 00)"},
    {"stream", R"(52 00 00 00 08 00 00 00 00 4B 00 00 00 0c 00 00 30 39 00 00 00 01)"},
    {"stream", R"(45 00 00 00 0c "VERROR" 00 00 4E 00 00 00 0a "MHello" 00 00)"},
    {"stream", R"(43 00 00 00 0d "SELECT 3" 00 41 00 00 00 0d 00 00 00 01 "ch" 00 "p" 00)"},
    {"stream", "78 00 00 00 04"},
    {"stream", "5A 00 00 00 03"},
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::postgres;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  std::size_t n = 0;
  for (const Seed& seed : kSeeds) {
    std::size_t selector = fuzz::kDecoderCount;
    for (std::size_t i = 0; i < fuzz::kDecoderCount; ++i)
      if (fuzz::kDecoders[i].name == seed.decoder) selector = i;
    if (selector == fuzz::kDecoderCount) {
      std::fprintf(stderr, "no decoder named %.*s\n", static_cast<int>(seed.decoder.size()), seed.decoder.data());
      return 1;
    }
    auto body = testing::wire(seed.wire);
    std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  std::printf("%zu seeds written to %s\n", n, argv[1]);
  return 0;
}
