/*
 * Checks the sharing rules of a file handle on Windows: what others can do to a file while it is
 * being written or held for a setup program. A helper tries to open the file for writing and to
 * rename it, and reports the system's error codes, which the tests compare with a sharing
 * violation. Further tests cover creation over existing entries, names outside the ANSI code page,
 * and the refusal to read from pipes and devices.
 */
#include "base/native_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "core/install/setup_run.h"
#include "tests/support/base_path.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// A view of the text's bytes, not a copy: the text must outlive the span. The callers pass
// literals, which do.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(NativeFile, RefusesAnythingThatExistsAtThePath) {
  TempDir temp;
  const fs::path file = temp.path() / "setup.exe";
  write_file(file, "earlier");
  const fs::path folder = temp.path() / "folder.exe";
  fs::create_directory(folder);

  const auto over_file = base::NativeFile::create_new(test::to_base_path(file));
  ASSERT_FALSE(over_file.has_value());
  // ERROR_FILE_EXISTS
  EXPECT_TRUE(over_file.error().ends_with(" (os error 80)")) << over_file.error();
  EXPECT_EQ(read_file(file), "earlier");
  // A folder at the path is refused as well. Its code is left unchecked; only the refusal matters.
  EXPECT_FALSE(base::NativeFile::create_new(test::to_base_path(folder)).has_value());
}

// What another opener may do to the file at path while it is held: each attempt's last error,
// 0 where it succeeded.
struct Tampering {
  // Zero is ERROR_SUCCESS, so a Tampering left at its defaults means that both attempts went
  // through.
  DWORD write = 0;
  DWORD rename = 0;
};

// Tries both without changing the content: the file is opened for writing but nothing is written,
// and a rename that works is undone, so later checks still find the file at path.
Tampering try_to_tamper(const fs::path& path) {
  Tampering result;
  // Shares everything, so a refusal comes from the handle already open and not from what this call
  // asks for. OPEN_EXISTING neither creates nor truncates the file.
  const HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    result.write = ::GetLastError();
  } else {
    ::CloseHandle(writer);
  }
  const fs::path renamed = path.parent_path() / "renamed.exe";
  result.rename = ::MoveFileW(path.c_str(), renamed.c_str()) ? 0 : ::GetLastError();
  if (result.rename == 0) ::MoveFileW(renamed.c_str(), path.c_str());
  return result;
}

// Two writes show that the second continues after the first. The file stays open through all the
// checks, because the protection lasts only as long as the handle.
TEST(NativeFile, OthersMayReadButNotWriteRenameOrDeleteItWhileItIsWritten) {
  TempDir temp;
  const fs::path path = temp.path() / "setup.exe";
  auto file = base::NativeFile::create_new(test::to_base_path(path));
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_TRUE(file->write_all(bytes_of("first ")).has_value());
  ASSERT_TRUE(file->write_all(bytes_of("second")).has_value());
  const auto flushed = file->flush_to_disk();
  ASSERT_TRUE(flushed.has_value()) << flushed.error();

  // Still open here.
  EXPECT_EQ(read_file(path), "first second");
  const Tampering tampering = try_to_tamper(path);
  EXPECT_EQ(tampering.write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(tampering.rename, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(::DeleteFileW(path.c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// From its last check until its setup program has ended, the package cannot be changed, by this
// process or another, and the setup program still starts from it.
TEST(NativeFile, NobodyMayWriteRenameOrDeleteItAndItsSetupProgramStillRuns) {
  TempDir temp;
  // The space in the name is why the path is quoted in the command line further down; without the
  // quotes the interpreter would redirect into a file called "setup".
  const fs::path program = temp.path() / "setup exit-0.exe";
  test::copy_fake_setup(program);
  const std::string original = read_file(program);
  // An optional, so that the test can let the file go before its end. The inner block disposes of
  // the moved-from result, which leaves held as the one owner.
  std::optional<base::NativeFile> held;
  {
    auto opened = base::NativeFile::open_held(test::to_base_path(program));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    held.emplace(std::move(*opened));
  }

  const Tampering tampering = try_to_tamper(program);
  EXPECT_EQ(tampering.write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(tampering.rename, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(::DeleteFileW(program.c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // Another process tries to overwrite it through the command interpreter.
  std::wstring command = L"cmd.exe /c echo tampered> \"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // literal. No handles are inherited, so the interpreter meets the file as any other process
  // would.
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process))
      << ::GetLastError();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // The interpreter's exit code is not asked for: the unchanged bytes are the proof that the
  // redirection failed.
  EXPECT_EQ(read_file(program), original);

  // The file is still held while its program starts and runs, so holding it must leave reading and
  // executing allowed.
  const auto ran = run_setup(test::to_base_path(program), *held);
  EXPECT_TRUE(ran.has_value()) << ran.error();

  // Once released, the same deletion that was refused above succeeds, which shows that the held
  // handle was what stood in the way.
  held.reset();
  EXPECT_TRUE(::DeleteFileW(program.c_str())) << ::GetLastError();
}

TEST(NativeFile, PathsOutsideTheAnsiCodePage) {
  TempDir temp;
  const fs::path folder = temp.path() / L"Fa\u00e7ade \u4e0b\u8f7d";
  fs::create_directory(folder);
  const fs::path path = folder / L"\u00fcbung-\u03a9.exe";
  {
    auto file = base::NativeFile::create_new(test::to_base_path(path));
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write_all(bytes_of("content")).has_value());
  }
  EXPECT_EQ(read_file(path), "content");
}

// A pipe or a device opened to read could wait for good: only a file on a disk is read, by both
// ways of opening.
TEST(NativeFile, ReadsOnlyAFileOnADisk) {
  const std::wstring pipe_name = L"\\\\.\\pipe\\morvex-native-file-test";
  TempDir temp;
  write_file(temp.path() / "file", "bytes");
  // An empty text means that opening succeeds. The ordinary file is there to show that the
  // refusals do not reach regular files.
  const struct {
    fs::path path;
    std::string text;
  } cases[] = {
      {fs::path(L"\\\\.\\NUL"), "a device, not a regular file"},
      {fs::path(pipe_name), "a device, not a regular file"},
      {temp.path() / "file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Both functions have the same signature, so one loop holds them to the same answers.
    for (const auto& open : {base::NativeFile::open_held, base::NativeFile::open_to_read}) {
      // A listening end for each opener.
      const HANDLE pipe =
          ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                             PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
      // Each opening uses up one listening instance, so a new pipe is made every time. Nothing is
      // ever written to it: an opener that went on to read would wait instead of returning the
      // error.
      ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
      const auto file = open(test::to_base_path(c.path));
      EXPECT_EQ(file ? "" : file.error(), c.text);
      ::CloseHandle(pipe);
    }
  }
}

}  // namespace
}  // namespace morvex::core
