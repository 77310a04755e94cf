#include "vorn/core/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace vorn {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vorn-fs-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A device or a FIFO in place of a file was read until memory ran out, or blocked for ever.
TEST_F(ReadFileTest, OnlyBoundedRegularFilesAreRead) {
  std::ofstream(dir_ / "small") << "0123456789";
  fs::create_symlink(dir_ / "small", dir_ / "link");
  fs::create_symlink("/dev/zero", dir_ / "zero");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "sub");
  struct Case {
    const char* name;
    std::size_t limit;
    const char* result;  // the contents, or the error
  } cases[] = {
      {"small", 10, "0123456789"},
      {"link", 64, "0123456789"},
      {"small", 9, "file is larger than 9 bytes"},
      {"zero", kMaxReadFileSize, "not a regular file"},
      {"fifo", kMaxReadFileSize, "not a regular file"},
      {"sub", kMaxReadFileSize, "Is a directory (os error 21)"},
      {"none", kMaxReadFileSize, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto r = read_file(dir_ / c.name, c.limit);
    EXPECT_EQ(r ? *r : r.error().display(), c.result) << c.name;
  }
  EXPECT_EQ(read_file(dir_ / "zero").error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(read_file(dir_ / "small", 4).error().kind(), IoErrorKind::FileTooLarge);
}

// One read sized from fstat ended the file early when its reported size was not its length.
TEST_F(ReadFileTest, FilesLongerThanTheirReportedSizeAreReadToTheEnd) {
  std::string big(40'000, 'x');
  big += "end";
  std::ofstream(dir_ / "big") << big;
  EXPECT_EQ(read_file(dir_ / "big").value(), big);
  // procfs reports a size of 0 for files that are not empty.
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_TRUE(status->ends_with("\n")) << *status;
  EXPECT_GT(status->size(), 200u);
  EXPECT_EQ(read_file("/proc/self/status", 16).error().display(), "file is larger than 16 bytes");
}

// read_file's results, except that a path stat cannot look at is absent; opening before looking
// never blocks on a FIFO, and a symbolic link is followed only after its target was looked at.
TEST_F(ReadFileTest, OnlyAPathThatCannotBeLookedAtIsAbsent) {
  std::ofstream(dir_ / "small") << "0123456789";
  fs::create_symlink(dir_ / "small", dir_ / "link");
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink(dir_ / "none", dir_ / "dangling");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "sub");
  struct Case {
    fs::path path;
    std::size_t limit;
    const char* result;  // the contents, "absent" or the error
  } cases[] = {
      {dir_ / "small", 10, "0123456789"},
      {dir_ / "link", 10, "0123456789"},
      {dir_ / "small", 9, "file is larger than 9 bytes"},
      {dir_ / "none", 10, "absent"},
      {dir_ / "dangling", 10, "absent"},
      {dir_ / "small" / "below", 10, "absent"},
      {dir_ / "zero", 10, "not a regular file"},
      {dir_ / "fifo", 10, "not a regular file"},
      {dir_ / "sub", 10, "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    auto r = read_generated_file_if_present(c.path, c.limit);
    EXPECT_EQ(!r ? r.error().display() : *r ? **r : "absent", c.result) << c.path;
  }
}

TEST(DisplayPath, InvalidBytesShowAsReplacementCharacters) {
  EXPECT_EQ(display_path(fs::path("/tmp/caf\xe9/q.sql")), "/tmp/caf\uFFFD/q.sql");
  EXPECT_EQ(display_path(fs::path("/tmp/caf\u00e9")), "/tmp/caf\u00e9");
}

}  // namespace
}  // namespace vorn
