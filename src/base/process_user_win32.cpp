/*
 * Copies the user record of the process token into a byte buffer that the ProcessUser then owns.
 */
#include "base/process_user_win32.h"

#include "base/local_memory_win32.h"
#include "base/io_error.h"

namespace morvex::base {

std::expected<ProcessUser, std::string> ProcessUser::of_this_process() {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return std::unexpected(last_io_error_text());
  }
  const base::KernelHandle token(raw_token);
  // The record's size varies with the SID, so the first call passes no buffer and only fetches the
  // size; its failure is expected, and only a size still 0 is an error.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  if (size == 0) return std::unexpected(last_io_error_text());
  std::vector<std::byte> bytes(size);
  if (!::GetTokenInformation(token.get(), ::TokenUser, bytes.data(), size, &size)) {
    return std::unexpected(last_io_error_text());
  }
  // Moving the vector keeps its heap block, so the SID pointer stored inside the record stays
  // valid.
  return ProcessUser(std::move(bytes));
}

}  // namespace morvex::base
