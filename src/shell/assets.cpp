/*
 * Answers a page's request from the embedded files: a linear search by path, then the document as
 * fallback, then decompression. Nothing is cached, so each request decompresses again.
 */
#include "shell/assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace morvex::shell {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  const auto found = std::ranges::find(assets_, path, &EmbeddedAsset::path);
  return found == assets_.end() ? nullptr : &*found;
}

std::expected<ServedAsset, std::string> AssetTable::serve(std::string_view path) const {
  const EmbeddedAsset* asset = find(path);
  if (asset == nullptr) asset = document();
  if (asset == nullptr) return std::unexpected("the page document is missing from the assets");
  auto body = decompress(*asset);
  if (!body) return std::unexpected(std::move(body.error()));
  // Path and type come from the asset found, not from the request, so a fallback answer also has
  // is_document set.
  return ServedAsset{asset->path, asset->content_type, std::move(*body),
                     asset->path == document_path_};
}

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset) {
  std::string body(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Data longer than the
  // recorded size fails in the decoder, shorter data fails the comparison below.
  std::size_t decoded = body.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return std::unexpected("the embedded file " + std::string(asset.path) + " is corrupt");
  }
  return body;
}

}  // namespace morvex::shell
