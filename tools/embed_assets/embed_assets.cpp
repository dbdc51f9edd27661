// Build-time tool: turns files into C++ source that the executable carries.
//
//   embed_assets page <dir> <symbol> <out.cpp>
//     every file under <dir>, Brotli-compressed, as a table of morvex::shell::EmbeddedAsset
//     (std::span<const EmbeddedAsset> <symbol>), paths relative to <dir> with a leading "/".
//   embed_assets text <file> <symbol> <out.cpp>
//     the file as it is (std::string_view <symbol>).
//
// <symbol> is namespace-qualified, e.g. morvex::shell::kBridgeScript.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  if (!in && !in.eof()) return std::unexpected("cannot read " + path.string());
  return std::move(contents).str();
}

std::expected<std::vector<std::uint8_t>, std::string> brotli(const std::string& data,
                                                             const fs::path& path) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                            out.data()) != BROTLI_TRUE) {
    return std::unexpected("cannot compress " + path.string());
  }
  out.resize(size);
  return out;
}

std::string content_type(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto found = types.find(path.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

std::string string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, std::string_view name, const std::uint8_t* data,
                 std::size_t size) {
  out << "alignas(16) constexpr unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < size; ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(data[i]) << ',';
  }
  // A zero-length array is not C++; an empty file still gets one (unused) byte.
  if (size == 0) out << "0";
  out << "\n};\n";
}

struct Symbol {
  std::string space;
  std::string name;
};

std::expected<Symbol, std::string> split_symbol(std::string_view qualified) {
  const auto last = qualified.rfind("::");
  if (last == std::string_view::npos || last == 0) {
    return std::unexpected("the symbol must be namespace-qualified: " + std::string(qualified));
  }
  return Symbol{std::string(qualified.substr(0, last)), std::string(qualified.substr(last + 2))};
}

// Through a temporary file, so an interrupted build never leaves half a source file.
std::expected<void, std::string> write_atomically(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return std::unexpected("cannot write " + temporary.string());
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) return std::unexpected("cannot write " + path.string() + ": " + error.message());
  return {};
}

std::expected<std::string, std::string> page_source(const fs::path& dir, const Symbol& symbol) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return std::unexpected(dir.string() + " is not a directory");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) return std::unexpected("cannot list " + dir.string() + ": " + error.message());
  std::ranges::sort(files);
  if (files.empty()) return std::unexpected(dir.string() + " holds no files");

  std::ostringstream out;
  out << "// Generated by embed_assets from the built page; do not edit.\n"
      << "#include <array>\n#include <span>\n\n#include \"shell/assets.h\"\n\n"
      << "namespace " << symbol.space << " {\nnamespace {\n\n";
  std::ostringstream rows;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto data = read_file(files[i]);
    if (!data) return std::unexpected(data.error());
    const auto compressed = brotli(*data, files[i]);
    if (!compressed) return std::unexpected(compressed.error());
    const std::string name = "asset_" + std::to_string(i);
    write_bytes(out, name, compressed->data(), compressed->size());
    const std::string path = "/" + fs::relative(files[i], dir).generic_string();
    rows << "    {" << string_literal(path) << ", " << string_literal(content_type(files[i]))
         << ", {" << name << ", " << compressed->size() << "}, " << data->size() << "},\n";
  }
  out << "\nconstexpr std::array<morvex::shell::EmbeddedAsset, " << files.size() << "> table = {{\n"
      << rows.str() << "}};\n\n}  // namespace\n\n"
      << "extern const std::span<const morvex::shell::EmbeddedAsset> " << symbol.name
      << " = table;\n\n}  // namespace " << symbol.space << "\n";
  return out.str();
}

std::expected<std::string, std::string> text_source(const fs::path& file, const Symbol& symbol) {
  const auto data = read_file(file);
  if (!data) return std::unexpected(data.error());
  std::ostringstream out;
  out << "// Generated by embed_assets from " << file.filename().string() << "; do not edit.\n"
      << "#include <string_view>\n\nnamespace " << symbol.space << " {\nnamespace {\n\n";
  write_bytes(out, "text", reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
  out << "\n}  // namespace\n\nextern const std::string_view " << symbol.name
      << "(reinterpret_cast<const char*>(text), " << data->size() << ");\n\n}  // namespace "
      << symbol.space << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4 || (args[0] != "page" && args[0] != "text")) {
    std::fprintf(stderr,
                 "usage: embed_assets page <dir> <symbol> <out.cpp>\n"
                 "       embed_assets text <file> <symbol> <out.cpp>\n");
    return 2;
  }
  const auto symbol = split_symbol(args[2]);
  if (!symbol) {
    std::fprintf(stderr, "embed_assets: %s\n", symbol.error().c_str());
    return 1;
  }
  const auto source =
      args[0] == "page" ? page_source(args[1], *symbol) : text_source(args[1], *symbol);
  if (!source) {
    std::fprintf(stderr, "embed_assets: %s\n", source.error().c_str());
    return 1;
  }
  if (const auto written = write_atomically(args[3], *source); !written) {
    std::fprintf(stderr, "embed_assets: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
