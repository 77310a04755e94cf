// Writes the seed corpus of every fuzz target, one directory per target under DIR, one file per
// input: the unit tests' inputs, and documents nested past the readers' depth limits. The run
// script adds the cached query data of the fixtures. Usage: vorn_fuzz_seeds DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol_decoders.h"
#include "testing/wire.h"
#include "vorn/postgres/type_info.h"

namespace {

namespace fs = std::filesystem;

// One input for the protocol target. The decoder is given by its name in fuzz::kDecoders, not by
// its index, so that table can be reordered without touching the seeds; main looks the name up and
// stops if there is none.
struct ProtocolSeed {
  std::string_view decoder;
  std::string_view wire;  // in the unit tests' wire notation
};

// Framed messages for the stream selector: type byte, length, body.
const ProtocolSeed kProtocolSeeds[] = {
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

// `inner` inside `depth` levels of `open` ... `close`.
std::string nest(std::string_view open, std::string_view close, std::size_t depth, std::string_view inner) {
  // nest("[", "]", 3, "") gives [[[]]]. The reserved size is exact, here 3 * (1 + 1) + 0 = 6, so
  // even the longest seeds are built without reallocating.
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// A PostgreSQL record whose describe holds `extra` as an unknown member.
std::string pg_record(std::string_view columns, std::string_view extra = "0") {
  // Both arguments are spliced in as they are and must already be JSON text, hence the default
  // "0". The nullable list has one entry whatever the columns are.
  return R"({"db_name":"PostgreSQL","query":"SELECT 1","describe":{"columns":)" + std::string(columns) +
         R"(,"parameters":{"Left":["Int4"]},"nullable":[true],"extra":)" + std::string(extra) +
         R"(},"hash":"h"})";
}

// A SQLite record of one column of that name.
std::string sqlite_record(std::string_view name) {
  // The name goes between quotes without escaping, so it must hold no quote or backslash of its
  // own if the record is to stay valid JSON.
  return R"({"db_name":"SQLite","query":"SELECT 1","describe":{"columns":[{"name":")" + std::string(name) +
         R"(","ordinal":0,"type_info":"Integer"}],"parameters":{"Right":0},"nullable":[false]},"hash":"h"})";
}

// A custom type whose kind is a domain over a domain ... `depth` times, over INT4.
std::string domain_chain(std::size_t depth) {
  // Each level opens three objects, which is why the closing part is three braces: depth 1 gives
  // {"Custom":{"name":"d","kind":{"Domain":"Int4"}}}. A level takes 42 bytes, so a depth of 5000
  // makes about 210 KB and 15000 nested objects.
  return nest(R"({"Custom":{"name":"d","kind":{"Domain":)", "}}}", depth, R"("Int4")");
}

// Mixes records written as objects with one written as a positional array, and does the same for
// columns and custom types, since both spellings are inputs to the reader. The rest are edge
// cases: an ordinal of 1e400, beyond the range of a double, null parameters, an empty describe and
// a repeated db_name.
std::vector<std::string> query_data_seeds() {
  return {
      pg_record(R"([{"ordinal":0,"name":"id","type_info":"Int4"}])"),
      pg_record(R"([[0,"id",{"Custom":{"name":"pair","kind":{"Composite":[["a","Int4"],["b","Text"]]}}}]])"),
      pg_record(R"([{"ordinal":0,"name":"e","type_info":{"Custom":["mood",{"Enum":["sad","ok"]}]}}])"),
      pg_record(R"([{"ordinal":0,"name":"x","type_info":{"DeclareArrayOf":{"elem_name":"hstore","name":"hstore[]"}}}])"),
      pg_record(R"([{"ordinal":0,"name":"d","type_info":)" + domain_chain(40) + "}]"),
      pg_record(R"([{"ordinal":0,"name":"d","type_info":)" + domain_chain(5000) + "}]"),
      pg_record("[]", nest("[", "]", 14000, "")),                  // about 28 KB
      pg_record("[]", nest(R"({"a":)", "}", 150000, "1")),          // about 1 MB
      pg_record(R"([{"ordinal":1e400,"name":"id","type_info":"Int4"}])"),
      R"(["SQLite","SELECT ?",{"columns":[["one",0,"Integer"]],"parameters":{"Right":1},"nullable":[null]},"h"])",
      R"({"db_name":"SQLite","query":"q","describe":{"columns":[],"parameters":null,"nullable":[]},"hash":""})",
      R"({"db_name":"","query":"q","describe":{},"hash":"h"})",
      // Column names with the overrides of nullability and Rust type.
      sqlite_record("id!: Vec<Option<i32>>"), sqlite_record("r#type?"), sqlite_record("x: " + nest("Vec<", ">", 300, "i32")),
      R"({"db_name":"PostgreSQL","db_name":"SQLite","query":"q","describe":{},"hash":"h"})",
  };
}

// The target reads every node of a document, up to its bound, so the array of four types gives it
// several to compare with each other. 4294967296 is 2^32, one past the largest 32-bit oid. The
// 500000 nested arrays go far beyond the target's bound of 4096 nodes.
std::vector<std::string> type_json_seeds() {
  std::vector<std::string> out = {
      R"("Int4")", R"("TextArray")", R"({"Int4":null})", R"({"DeclareWithName":"citext"})",
      R"({"DeclareWithName":"U&\"d\\0061t\""})", R"({"DeclareWithOid":25})", R"({"DeclareWithOid":4294967296})",
      R"({"DeclareArrayOf":["x","x[]"]})", R"({"Custom":{"name":"status","kind":{"Enum":["open","closed"]}}})",
      R"({"Custom":{"oid":99,"kind":{"Composite":[["code","Int4"],["label","Text"]]},"name":"t"}})",
      R"({"Custom":{"name":"r","kind":{"Range":"Int4"}}})", R"({"Custom":{"name":"p","kind":"Pseudo"}})",
      R"({"Custom":{"name":"_e","kind":{"Array":{"Custom":{"name":"e","kind":"Simple"}}}}})",
      R"({"ordinal":0,"name":"id","type_info":"Int4"})", R"(["id",0,"Integer"])", R"({"Null":null})",
      R"([{"DeclareWithName":"_int4"},{"DeclareWithName":"\"_Int4\""},"Int4Array",{"DeclareWithName":"int4[]"}])",
      R"({"columns":[],"parameters":{"Left":["Text",{"DeclareWithOid":0}]},"nullable":[]})",
      domain_chain(100), domain_chain(20000),
      nest("[", "]", 500000, R"("Int4")"),  // about 1 MB
      R"({"DeclareWithName":")" + std::string(100000, '_') + R"(int4"})",
  };
  return out;
}

// The first two literals join into one file that covers comments, export, spaces around the equals
// sign, both quote styles and a value over two lines. The next has a byte order mark, CRLF line
// ends and bytes that are not UTF-8. The 100000 backslashes are an even number, so taken in pairs
// they leave the closing quote unescaped.
std::vector<std::string> dotenv_seeds() {
  return {
      "# comment\nDATABASE_URL=postgres://a@b/c # trailing comment\nexport VORN_OFFLINE = true\nnot an entry\n"
      "Q='single # kept'\nD=\"line\\nnext \\\"q\\\"\"\nM=\"two\nlines\"\nEMPTY=\n=novalue\n",
      "\xEF\xBB\xBFVORN_OFFLINE=true\r\nVORN_OFFLINE_DIR=/tmp/\xff\xfe\r\n",
      "A=\"unterminated\nB='also\nexport\nexport =x\n",
      "K=\"" + std::string(100000, '\\') + "\"\n",
      std::string(200000, '\n') + "LAST=1",
  };
}

// Decoder byte (top bit: NULL), type byte (top bit: binary; else the index of a built-in type), value.
std::string value_seed(std::uint8_t decoder, std::uint8_t type, std::string_view value) {
  // The braces matter: they list the two header bytes, while parentheses would ask for a string of
  // repeated characters.
  return std::string{static_cast<char>(decoder), static_cast<char>(type)} + std::string(value);
}
// A literal value with every byte, NULs too.
template <std::size_t N>
std::string value_seed(std::uint8_t decoder, std::uint8_t type, const char (&value)[N]) {
  // Without this overload a literal would become a string_view through const char* and end at its
  // first NUL, so "\x00\x00\x00\x17" would be empty. N counts the terminator, so N - 1 keeps the
  // four bytes.
  return value_seed(decoder, type, std::string_view(value, N - 1));
}

// The decoder numbers are positions in the table of fuzz_pg_values.cpp, such as 3 for oid and 10
// for names. Nothing looks them up by name, so reordering that table means renumbering here.
std::vector<std::string> pg_value_seeds() {
  using namespace std::string_literals;
  const std::uint8_t bin = 0x80;
  // Values sit at the edges of their types: -128, 4294967295 for an oid, the smallest 64-bit
  // integer, and 32768, one past the largest 16-bit one. The bytes c0 af ed a0 80 are invalid
  // UTF-8: an overlong slash and a surrogate. The two long names differ by one underscore, and the
  // s suffix keeps the NUL that separates them.
  std::vector<std::string> out = {
      value_seed(0, 0, "t"), value_seed(0, bin, "\x01"), value_seed(0x80, 0, ""),
      value_seed(1, bin, "\xff"), value_seed(1, 0, "-128"),
      value_seed(2, 0, "caf\xc3\xa9"), value_seed(2, 0, "\xc0\xaf\xed\xa0\x80"),
      value_seed(3, bin, "\x00\x00\x00\x17"), value_seed(3, 0, "4294967295"),
      value_seed(4, bin, "\x80\x00\x00\x00\x00\x00\x00\x00"), value_seed(4, 0, "-9223372036854775808"),
      value_seed(4, bin, ""),
      value_seed(7, 0, R"(["a",{"b":[1,2.5,null,true]}])"),
      value_seed(10, 0, "_int4\0\"_Int4\""), value_seed(10, 0, "U&\"d\\0061t\"\0dat"),
      value_seed(10, 0, std::string(100000, '_') + "int4\0"s + std::string(99999, '_') + "int4"),
      value_seed(11, bin, "\x80\x00"), value_seed(11, 0, "32768"),
  };
  // The JSON decoders under each JSON type and format, with deep documents among them.
  const auto json = static_cast<std::uint8_t>(vorn::postgres::PgType::Tag::Json);
  // Both tags must stay below 0x80, because the top bit of the type byte carries the format.
  const auto jsonb = static_cast<std::uint8_t>(vorn::postgres::PgType::Tag::Jsonb);
  // Five decoders, two types and two formats make 20 combinations with two seeds each; decoder 6
  // adds a deep one in each of its four.
  for (std::uint8_t decoder : {5, 6, 7, 8, 9}) {
    for (std::uint8_t type : {json, jsonb}) {
      for (std::uint8_t format : {std::uint8_t{0}, bin}) {
        // PostgreSQL's binary jsonb puts a version byte, 1, before the JSON text; the other three
        // combinations have the text alone.
        std::string version = type == jsonb && format == bin ? "\x01" : "";
        out.push_back(value_seed(decoder, type | format, version + R"({"a":[1,"x"],"a":2})"));
        out.push_back(value_seed(decoder, type | format, version + R"([{"ordinal":0,"name":"id","type_info":"Int4"}])"));
        if (decoder == 6) out.push_back(value_seed(decoder, type | format, version + nest("[", "]", 100000, "")));  // 200 KB
      }
    }
  }
  // Decoder 8 reads a type description, so the chain of domains is input of the shape it expects.
  out.push_back(value_seed(8, json, domain_chain(200)));
  out.push_back(value_seed(6, json, "[1e400]"));
  return out;
}

// Covers the places where URL parsing branches: a doubled port, IPv6 hosts, one of them with two
// runs of zeros, an @ inside the password, empty user or host, plain and percent-encoded dot
// segments, broken escapes, control characters, and schemes with no authority.
std::vector<std::string> url_seeds() {
  return {
      "postgres://h:5432/db", "postgres://h:5432:5433/db", "postgres://[::1]:5432/db",
      "postgres://[::ffff:1.2.3.4]/", "postgres://[1:0:0:2:0:0:0:3]/", "postgres://user:p%40ss@h/db",
      "postgres://u:p@ss@h/db", "postgres://:pw@h/db", "postgres:///db", "postgres://u@/db",
      "POSTGRES://Db.Example/db", "postgres://h/db?sslmode=require&x=%20#f?g", "postgres://h/a/./b/../c",
      "postgres://h/a/%2e%2E/b", " \x01post\tgres://h/d\nb\n ", "sqlite::memory:",
      "sqlite:///abs/path?mode=ro", "sqlite:data/../x.db?mode=rwc", "sqlite://rel.db", "my-sql+x.1:rest",
      "postgresql://u%ZZ:%@[::]:00001/%2e/..//?#",
  };
}

// Parameters inside quotes, comments and dollar quotes stand beside real ones. In $q$ $9 $$ $8 $q$
// the inner $$ does not close the quote, and a$1 is one identifier. $65536 is one past the limit
// of 65535. The last seed puts $3 under 1000 nested comments.
std::vector<std::string> parameter_count_seeds() {
  return {
      "SELECT $1, $3", "SELECT x[1:$2] FROM t WHERE y=$1", "SELECT 'it''s $7', $1", "SELECT E'\\' $7', $2",
      "SELECT \"$4\", \"a\"\"$5\", $1", "SELECT $q$ $9 $$ $8 $q$, $2", "SELECT a$1, $2 FROM t",
      "SELECT $1 -- and $9\n, $2", "SELECT /* $9 /* $8 */ $7 */ $1", "SELECT $65536", "SELECT $q$ open $1",
      nest("/*", "*/", 1000, " $3 "),
  };
}

// Files are numbered from seed-0 in list order. A rerun overwrites the same names, but a shorter
// list leaves the higher numbers of an earlier run in place.
void write_all(const fs::path& dir, const std::vector<std::string>& seeds) {
  fs::create_directories(dir);
  std::size_t n = 0;
  for (const std::string& seed : seeds) {
    // Binary mode and a write by length keep the bytes exact, including NULs and line ends.
    std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
    out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::postgres;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  fs::path dir(argv[1]);
  std::vector<std::string> protocol;
  // All protocol seeds are resolved before the first write, so an unknown decoder name ends the
  // program with no corpus directory created.
  for (const ProtocolSeed& seed : kProtocolSeeds) {
    // The count is never a valid index, so it stands for "not found".
    std::size_t selector = fuzz::kDecoderCount;
    for (std::size_t i = 0; i < fuzz::kDecoderCount; ++i)
      if (fuzz::kDecoders[i].name == seed.decoder) selector = i;
    if (selector == fuzz::kDecoderCount) {
      std::fprintf(stderr, "no decoder named %.*s\n", static_cast<int>(seed.decoder.size()), seed.decoder.data());
      return 1;
    }
    auto body = testing::wire(seed.wire);
    // The selector goes first, as run_one expects: ready_for_query is entry 11, so its seed "49"
    // becomes the bytes 0b 49. One byte is enough as long as the table has at most 256 entries.
    protocol.push_back(std::string(1, static_cast<char>(selector)) + std::string(body.begin(), body.end()));
  }
  // Each directory is named after its target's source file without the fuzz_ prefix.
  write_all(dir / "protocol", protocol);
  write_all(dir / "query_data", query_data_seeds());
  write_all(dir / "type_json", type_json_seeds());
  write_all(dir / "dotenv", dotenv_seeds());
  write_all(dir / "pg_values", pg_value_seeds());
  write_all(dir / "url", url_seeds());
  write_all(dir / "parameter_count", parameter_count_seeds());
  return 0;
}
