// Serving the embedded page from Brotli-compressed rows.
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::shell {
namespace {

// Packs two texts into Brotli rows, builds a table over them with /index.html as its document, and
// compares what serve and decompress give back with the original texts. A path that matches a row
// gets that row, and the other paths tried get the document. The fixture's members are initialised
// in the order they are declared, so the compressed texts must come before the rows and the rows
// before the table.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Holds the buffer's capacity going in and the number of bytes written coming out, which the
  // resize below needs to cut off the unused tail.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

const std::string kDocument = "<!doctype html><script type=module src=/assets/index-a1b2c3d4.js>";
// 5020 bytes that shrink to a short row, so a body cut to the compressed length would not match.
const std::string kScript = std::string(5000, 'x') + "console.log('page');";

class Assets : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> document_ = compress(kDocument);
  std::vector<std::uint8_t> script_ = compress(kScript);
  std::vector<EmbeddedAsset> rows_ = {
      {"/assets/index-a1b2c3d4.js", "text/javascript; charset=utf-8", script_, kScript.size()},
      {"/index.html", "text/html; charset=utf-8", document_, kDocument.size()},
  };
  AssetTable table_{rows_, "/index.html"};
};

TEST_F(Assets, AFileInTheTableIsServedDecompressedWithItsType) {
  const auto served = table_.serve("/assets/index-a1b2c3d4.js");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->body, kScript);
  EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(served->is_document);
}

TEST_F(Assets, AnyOtherPathGetsTheDocument) {
  // Matching is exact: .JS differs from the table's .js only by case, and a directory or an extra
  // segment matches no row.
  for (const char* path : {"/", "/index.html", "/assets/index-a1b2c3d4.JS", "/missing", "/assets/",
                           "/index.html/extra"}) {
    SCOPED_TRACE(path);
    const auto served = table_.serve(path);
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->body, kDocument);
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_TRUE(served->is_document);
  }
}

TEST_F(Assets, ACorruptRowIsAFailureNotAWrongBody) {
  // The declared size is still right here, but the stream lacks its end. The second row is the
  // reverse: an intact stream that yields 5020 bytes where 5021 are declared.
  std::vector<std::uint8_t> truncated(script_.begin(), script_.end() - 4);
  const EmbeddedAsset corrupt{"/x.js", "text/javascript", truncated, kScript.size()};
  EXPECT_EQ(decompress(corrupt).error(), "the embedded file /x.js is corrupt");
  const EmbeddedAsset wrong_size{"/y.js", "text/javascript", script_, kScript.size() + 1};
  EXPECT_FALSE(decompress(wrong_size));
}

}  // namespace
}  // namespace morvex::shell
