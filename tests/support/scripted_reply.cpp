/*
 * Makes the body sources and the common replies that a test server sends. Each source pairs a
 * size, or none when endless, with a function that fills a buffer from a given offset, so a body
 * can be produced in pieces without the source tracking a position.
 */
#include "tests/support/scripted_reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "tests/support/test_socket.h"

namespace morvex::test {

BodySource BodySource::text(std::string bytes) {
  // Copies of the source share this one string, which lives as long as the last of them.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return BodySource(shared->size(), [shared](std::uint64_t offset, std::span<char> out) {
    // Has no bounds check: offset plus the buffer's length must stay within the size.
    std::copy_n(shared->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  });
}

BodySource BodySource::file(std::filesystem::path path) {
  const std::uint64_t size = std::filesystem::file_size(path);
  auto fd = std::make_shared<base::UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!*fd) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  // pread keeps no file position, so copies of the source may serve several requests at once.
  return BodySource(size, [fd, path](std::uint64_t offset, std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      // A read may return less than asked, so each pass continues where the last ended: after 4096
      // of 16384 bytes, the next asks for 12288 at offset + 4096.
      const ssize_t n = ::pread(fd->get(), out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
      // Zero means the file ended before the requested range was filled, for instance because it
      // shrank after its size was taken.
      if (n <= 0) throw std::runtime_error("reading " + path.string() + " failed");
      done += static_cast<std::size_t>(n);
    }
  });
}

BodySource BodySource::generated(std::uint64_t size, Fill fill) {
  return BodySource(size, std::move(fill));
}

BodySource BodySource::endless(char byte) {
  return BodySource(std::nullopt,
                    [byte](std::uint64_t, std::span<char> out) { std::ranges::fill(out, byte); });
}

Reply Reply::text(int status, std::string body) {
  return Reply{.status = status, .body = BodySource::text(std::move(body))};
}

Reply Reply::redirect(int status, std::string location, std::string body) {
  return Reply{.status = status,
               .headers = {{"Location", std::move(location)}},
               .body = BodySource::text(std::move(body))};
}

}  // namespace morvex::test
