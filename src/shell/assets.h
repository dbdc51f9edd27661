// The page files stored in the executable, Brotli-compressed, and how a request for a path is
// answered from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace morvex::shell {

// One row of the table that the build generates.
struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/assets/index-1a2b3c4d.js"
  std::string_view content_type;
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // after decompression
};

struct ServedAsset {
  std::string_view path;  // the table's path that answered the request
  std::string_view content_type;
  std::string body;
  bool is_document;
};

class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const EmbeddedAsset> assets, std::string_view document_path)
      : assets_(assets), document_path_(document_path) {}

  const EmbeddedAsset* find(std::string_view path) const;
  const EmbeddedAsset* document() const { return find(document_path_); }
  std::string_view document_path() const { return document_path_; }

  // The asset at this path, or the document for a path that is not in the table.
  std::expected<ServedAsset, std::string> serve(std::string_view path) const;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::string_view document_path_;
};

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset);

}  // namespace morvex::shell
