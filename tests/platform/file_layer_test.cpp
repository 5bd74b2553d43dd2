// The file layer: replacement files, full reads and writes, and the library binder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_descriptor.h"
#include "platform/file_util.h"
#include "platform/shared_library.h"
#include "tests/common/scratch.h"

namespace {

using velmo::platform::FileDescriptor;

// The read is capped at 1 << 20 bytes (1048576). A result other than Ok is a non-fatal failure of
// the calling test, and whatever text holds is still returned.
std::string Contents(const std::string& path) {
  std::string text;
  EXPECT_EQ(velmo::platform::ReadWholeFile(path, 1 << 20, text), velmo::platform::ReadResult::Ok);
  return text;
}

// A directory_iterator skips "." and "..", so exactly one entry means the target file alone, with
// no temporary file beside it.
bool HoldsOneEntry(const std::string& folder) {
  const std::filesystem::directory_iterator entries(folder);
  return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)) == 1;
}

TEST(FileLayer, ReplacementFileReplacesOnlyWhenCommitted) {
  const velmo::testsupport::ScratchDir scratch("file-layer");
  const std::string folder = scratch.str();
  const std::string path = folder + "/target.txt";
  {
    FileDescriptor fd = velmo::platform::CreateNewFile(path);
    ASSERT_TRUE(fd.IsOpen());
    ASSERT_TRUE(velmo::platform::WriteAll(fd.Get(), "old", 3));
    // Close is checked because a write error can first show when the file is closed.
    ASSERT_TRUE(fd.Close());
  }
  EXPECT_FALSE(velmo::platform::CreateNewFile(path).IsOpen());  // never over an existing file

  {
    // This replacement leaves scope without Commit, so its temporary file must vanish and the
    // target must keep "old".
    velmo::platform::ReplacementFile abandoned;
    ASSERT_TRUE(abandoned.Begin(path, ".test-"));
    ASSERT_TRUE(velmo::platform::WriteAll(abandoned.Get(), "half", 4));
  }
  EXPECT_EQ(Contents(path), "old");
  EXPECT_TRUE(HoldsOneEntry(folder)) << "the temporary file of an abandoned replacement is gone";

  velmo::platform::ReplacementFile replacement;
  ASSERT_TRUE(replacement.Begin(path, ".test-"));
  ASSERT_TRUE(velmo::platform::WriteAll(replacement.Get(), "new text", 8));
  ASSERT_TRUE(replacement.Commit(0640));
  EXPECT_EQ(Contents(path), "new text");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(HoldsOneEntry(folder));
}

TEST(FileLayer, FullReadsStopAtTheEndAndPartsAreWrittenInOrder) {
  const velmo::testsupport::ScratchDir scratch("file-layer");
  const std::string folder = scratch.str();
  const std::string path = folder + "/parts.bin";
  FileDescriptor fd = velmo::platform::FileDescriptor::Open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(fd.IsOpen());
  char a[] = "abc";
  char empty[] = "";
  char b[] = "defgh";
  // The middle part is empty and must be skipped, so the file becomes the 8 bytes "abcdefgh".
  iovec parts[] = {{a, 3}, {empty, 0}, {b, 5}};
  ASSERT_TRUE(velmo::platform::WriteAllParts(fd.Get(), parts, 3));
  // This overwrites one byte at offset 1, giving "aXcdefgh".
  ASSERT_TRUE(velmo::platform::WriteAllAt(fd.Get(), "X", 1, 1));

  char buffer[16] = {};
  // The buffer holds 16 bytes but the file has 8, so the read stops at the end and returns 8.
  EXPECT_EQ(velmo::platform::ReadFullAt(fd.Get(), buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(std::string(buffer, 8), "aXcdefgh");
  // From offset 6 only "gh" is left, so asking for 4 bytes returns 2.
  EXPECT_EQ(velmo::platform::ReadFullAt(fd.Get(), buffer, 4, 6), 2);
  // An offset past the end reads nothing and returns 0, not an error.
  EXPECT_EQ(velmo::platform::ReadFullAt(fd.Get(), buffer, 4, 100), 0);
  ASSERT_EQ(lseek(fd.Get(), 5, SEEK_SET), 5);
  // ReadFull reads from the descriptor's current offset: after the seek to 5, "fgh" remains, so it
  // returns 3.
  EXPECT_EQ(velmo::platform::ReadFull(fd.Get(), buffer, sizeof buffer), 3);

  FileDescriptor writeOnly = velmo::platform::FileDescriptor::Open(path, O_WRONLY);
  ASSERT_TRUE(writeOnly.IsOpen());
  // A descriptor opened write-only cannot be read, and ReadFull reports that as -1.
  EXPECT_EQ(velmo::platform::ReadFull(writeOnly.Get(), buffer, 4), -1);
  // A folder is not a regular file, so it is not opened.
  EXPECT_FALSE(velmo::platform::OpenRegularFileForReading(folder).IsOpen());
  // Descriptors from FileDescriptor::Open carry close-on-exec.
  EXPECT_TRUE((fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC) != 0);
}

TEST(FileLayer, BinderFillsTheTableAndNamesAMissingRequiredEntry) {
  using velmo::platform::SharedLibrary;
  // A library that cannot load leaves a message for LastError.
  EXPECT_FALSE(SharedLibrary::Open("/nonexistent/libnothing.so").IsLoaded());
  EXPECT_FALSE(SharedLibrary::LastError().empty());

  // The library path comes from the VELMO_TEST_COMPONENT macro.
  SharedLibrary library = SharedLibrary::Open(VELMO_TEST_COMPONENT);
  ASSERT_TRUE(library.IsLoaded()) << SharedLibrary::LastError();
  using Entry = long (*)();
  Entry present = nullptr;
  Entry absent = reinterpret_cast<Entry>(1);
  EXPECT_TRUE(velmo::platform::BindSymbols(
      library, {velmo::platform::RequiredSymbol("DllGetClassObject", present),
                velmo::platform::OptionalSymbol("NoSuchEntryPoint", absent)}));
  EXPECT_NE(present, nullptr);
  EXPECT_EQ(absent, nullptr);
  // One missing required symbol makes the whole bind fail.
  EXPECT_FALSE(velmo::platform::BindSymbols(
      library, {velmo::platform::RequiredSymbol("NoSuchEntryPoint", absent)}));
  // A default-constructed SharedLibrary has nothing loaded, so every bind fails.
  EXPECT_FALSE(velmo::platform::BindSymbols(
      SharedLibrary(), {velmo::platform::RequiredSymbol("DllGetClassObject", present)}));
}

}  // namespace
