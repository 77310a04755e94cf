// Compares the error diagnostics of a failed cargo build with a golden file.
//
//   vorn_check_diagnostics [--root PREFIX] EXPECTED < cargo-build-message-format-json
//
// Every error-level compiler message becomes one line `file:line:column: message` (its primary
// span; a file name starting with PREFIX loses it; newlines in the message are written `\n`), except
// rustc's closing "aborting due to ..." note. The lines must equal those of EXPECTED, in any order.
// On a mismatch the missing and unexpected lines are printed, with the compiler's rendering of the
// unexpected ones, and the exit status is 1. With VORN_BLESS=1 EXPECTED is rewritten instead.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using nlohmann::json;

std::string escape_newlines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string diagnostic_line(const json& message, const std::string& root) {
  std::string location = "<no span>";
  for (const json& span : message.value("spans", json::array())) {
    if (!span.value("is_primary", false)) continue;
    std::string file = span.value("file_name", "");
    if (!root.empty() && file.starts_with(root)) file.erase(0, root.size());
    location = file + ":" + std::to_string(span.value("line_start", 0)) + ":" +
               std::to_string(span.value("column_start", 0));
    break;
  }
  return location + ": " + escape_newlines(message.value("message", ""));
}

// Orders `file:line:column: message` lines by file, then line and column as numbers.
bool by_location(const std::string& a, const std::string& b) {
  auto key = [](const std::string& s) {
    size_t c1 = s.find(':'), c2 = s.find(':', c1 + 1), c3 = s.find(':', c2 + 1);
    if (c3 == std::string::npos) return std::tuple(s, 0L, 0L);
    return std::tuple(s.substr(0, c1), std::atol(s.c_str() + c1 + 1), std::atol(s.c_str() + c2 + 1));
  };
  return key(a) < key(b);
}

int usage() {
  std::cerr << "usage: vorn_check_diagnostics [--root PREFIX] EXPECTED < cargo-json\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::string expected_path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) root = argv[++i];
    else if (expected_path.empty()) expected_path = arg;
    else return usage();
  }
  if (expected_path.empty()) return usage();

  std::multiset<std::string> actual;
  std::map<std::string, std::string> rendered;
  std::string input;
  while (std::getline(std::cin, input)) {
    json record = json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object() || record.value("reason", "") != "compiler-message") continue;
    const json& message = record["message"];
    if (message.value("level", "") != "error") continue;
    if (message.value("message", "").starts_with("aborting due to")) continue;
    std::string line = diagnostic_line(message, root);
    actual.insert(line);
    rendered[line] = message.value("rendered", "");
  }

  if (const char* bless = std::getenv("VORN_BLESS"); bless && std::string(bless) == "1") {
    std::vector<std::string> lines(actual.begin(), actual.end());
    std::stable_sort(lines.begin(), lines.end(), by_location);
    std::ofstream out(expected_path);
    for (const std::string& line : lines) out << line << "\n";
    std::cout << "wrote " << actual.size() << " diagnostics to " << expected_path << "\n";
    return 0;
  }

  std::ifstream file(expected_path);
  if (!file) {
    std::cerr << "cannot read " << expected_path << "\n";
    return 2;
  }
  std::multiset<std::string> expected;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) expected.insert(line);
  }

  std::vector<std::string> missing, unexpected;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(unexpected));
  if (missing.empty() && unexpected.empty()) {
    std::cout << "ok: " << expected.size() << " diagnostics as in " << expected_path << "\n";
    return 0;
  }
  std::cout << "MISMATCH with " << expected_path << "\n";
  for (const std::string& line : missing) std::cout << "- " << line << "\n";
  for (const std::string& line : unexpected) std::cout << "+ " << line << "\n";
  for (const std::string& line : unexpected) std::cout << "\n" << rendered[line];
  return 1;
}
