// Build-time tool: walks the interface folder, compresses every file with
// brotli into one blob for .incbin, and writes a C++ source holding the table
// sorted by name with the CSP hashes of the scripts (see
// shell/embedded_files.h). The folder is walked here, at build time, so the
// hashed names of a front-end build never reach the build files.
// Usage: embed_files OUTPUT.cpp OUTPUT.bin ROOT [DEPFILE [NAME]]
// NAME ("ui" by default) names the table: embedded_table() for "ui", else
// embedded_NAME_table(), so a second folder (the window icons) gets its own.
// Named .cc so the shell library's source glob leaves it out: it runs on the
// build host only.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static bool read_all(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

static bool compress(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(11, 24, BROTLI_MODE_GENERIC, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                             &size, reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

static std::string sha256_base64(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), md, static_cast<int>(len));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A C string literal that survives any byte in a file name.
static std::string c_literal(const std::string& s) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Paths in an assembler string and in a depfile.
static std::string asm_quoted(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
static std::string dep_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

static bool write_atomically(const fs::path& path, const std::string& content) {
  // Written beside and renamed, so an interrupted build leaves no torn file.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fputs("usage: embed_files OUTPUT.cpp OUTPUT.bin ROOT [DEPFILE [NAME]]\n", stderr);
    return 2;
  }
  const std::string name = argc == 6 ? argv[5] : "ui";
  if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) {
    std::fputs("embed_files: NAME is lower-case letters and _\n", stderr);
    return 2;
  }
  const std::string blob_sym = "ostrel_" + name + "_blob";
  const std::string table_fn = name == "ui" ? "embedded_table" : "embedded_" + name + "_table";
  fs::path out_cpp = argv[1], out_bin = fs::absolute(argv[2]), root = fs::weakly_canonical(argv[3]);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "embed_files: %s is not a folder\n", argv[3]);
    return 1;
  }
  struct Item {
    std::string key;
    fs::path file;
    std::string data;
    uint32_t offset = 0;
  };
  std::vector<Item> items;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    items.push_back({"/" + it->path().lexically_relative(root).generic_string(), it->path(), {}, 0});
  }
  if (ec) {
    std::fprintf(stderr, "embed_files: cannot list %s: %s\n", root.string().c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

  std::string blob;
  std::vector<std::string> script_hashes;
  for (auto& item : items) {
    std::string raw, packed;
    if (!read_all(item.file, raw)) {
      std::fprintf(stderr, "embed_files: cannot read %s\n", item.file.string().c_str());
      return 1;
    }
    if (!compress(raw, packed)) {
      std::fprintf(stderr, "embed_files: cannot compress %s\n", item.file.string().c_str());
      return 1;
    }
    auto ext = item.file.extension().string();
    if (ext == ".js" || ext == ".mjs") script_hashes.push_back("'sha256-" + sha256_base64(raw) + "'");
    item.offset = static_cast<uint32_t>(blob.size());
    item.data = std::move(packed);
    blob += item.data;
  }

  std::string src;
  src += "// Generated at build time from the interface files; do not edit.\n";
  // The blob's digest, so that a new blob of the same size rebuilds the source that includes it.
  src += "// Blob: " + std::to_string(blob.size()) + " bytes, SHA-256 " + sha256_base64(blob) + "\n";
  src += "#include \"shell/embedded_files.h\"\n\n";
  src += "asm(\".section .rodata\\n.balign 16\\n" + blob_sym + ":\\n.incbin \\\"" + asm_quoted(asm_quoted(out_bin.string())) +
         "\\\"\\n.byte 0\\n.previous\\n\");\n";
  src += "extern \"C\" const char " + blob_sym + "[] asm(\"" + blob_sym + "\");\n\n";
  src += "namespace ostrel::shell {\nnamespace {\n";
  src += "const EmbeddedEntry entries[] = {\n";
  for (const Item& item : items)
    src += "    {std::string_view(" + c_literal(item.key) + ", " + std::to_string(item.key.size()) + "), " +
           std::to_string(item.offset) + "u, " + std::to_string(item.data.size()) + "u},\n";
  if (items.empty()) src += "    {},\n";
  src += "};\nconst std::string_view hashes[] = {";
  for (const auto& h : script_hashes) src += c_literal(h) + ",";
  if (script_hashes.empty()) src += "{}";
  src += "};\n}  // namespace\n\n";
  src += "const EmbeddedTable& " + table_fn + "() {\n";
  src += "  static const EmbeddedTable t{std::span<const EmbeddedEntry>(entries, " + std::to_string(items.size()) +
         "), std::string_view(" + blob_sym + ", " + std::to_string(blob.size()) +
         "), std::span<const std::string_view>(hashes, " + std::to_string(script_hashes.size()) + ")};\n";
  src += "  return t;\n}\n\n}  // namespace ostrel::shell\n";

  if (!write_atomically(out_bin, blob) || !write_atomically(out_cpp, src)) {
    std::fprintf(stderr, "embed_files: cannot write %s\n", out_cpp.string().c_str());
    return 1;
  }
  if (argc >= 5) {
    std::string dep = dep_escaped(out_cpp.string()) + ":";
    for (const auto& item : items) dep += " \\\n  " + dep_escaped(item.file.string());
    dep += "\n";
    if (!write_atomically(argv[4], dep)) return 1;
  }
  return 0;
}
