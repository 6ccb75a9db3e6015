// Build-time tool: compresses the interface files with brotli and writes a C++
// source holding them as a constant table (see shell/embedded_files.h).
// Usage: embed_files OUTPUT.cpp ROOT FILE...
// Named .cc so the shell library's source glob leaves it out: it runs on the
// build host only.
#include <brotli/encode.h>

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
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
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

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: embed_files OUTPUT.cpp ROOT FILE...\n", stderr);
    return 2;
  }
  fs::path output = argv[1];
  fs::path root = fs::weakly_canonical(argv[2]);
  struct Item {
    std::string key;
    std::string data;
  };
  std::vector<Item> items;
  for (int i = 3; i < argc; ++i) {
    fs::path file = fs::weakly_canonical(argv[i]);
    std::string rel = file.lexically_relative(root).generic_string();
    if (rel.empty() || rel.rfind("..", 0) == 0) {
      std::fprintf(stderr, "embed_files: %s is not under %s\n", argv[i], argv[2]);
      return 1;
    }
    std::string raw, packed;
    if (!read_all(file, raw)) {
      std::fprintf(stderr, "embed_files: cannot read %s\n", argv[i]);
      return 1;
    }
    if (!compress(raw, packed)) {
      std::fprintf(stderr, "embed_files: cannot compress %s\n", argv[i]);
      return 1;
    }
    items.push_back({"/" + rel, std::move(packed)});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].key == items[i - 1].key) {
      std::fprintf(stderr, "embed_files: %s given twice\n", items[i].key.c_str());
      return 1;
    }

  std::string src;
  src += "// Generated at build time from the interface files; do not edit.\n";
  src += "#include \"shell/embedded_files.h\"\n\nnamespace ostrel::shell {\nnamespace {\n";
  char buf[8];
  for (size_t i = 0; i < items.size(); ++i) {
    src += "const unsigned char f" + std::to_string(i) + "[] = {";
    const std::string& d = items[i].data;
    for (size_t j = 0; j < d.size(); ++j) {
      if (j % 24 == 0) src += "\n";
      std::snprintf(buf, sizeof buf, "%u,", static_cast<unsigned char>(d[j]));
      src += buf;
    }
    src += "\n};\n";
  }
  src += "const EmbeddedBlob table[] = {\n";
  for (size_t i = 0; i < items.size(); ++i) {
    std::string n = "f" + std::to_string(i);
    src += "    {std::string_view(" + c_literal(items[i].key) + ", " + std::to_string(items[i].key.size()) +
           "), std::string_view(reinterpret_cast<const char*>(" + n + "), sizeof " + n + ")},\n";
  }
  if (items.empty()) src += "    {std::string_view(), std::string_view()},\n";
  src += "};\n}  // namespace\n\n";
  src += "std::span<const EmbeddedBlob> embedded_blobs() { return {table, " + std::to_string(items.size()) + "}; }\n\n";
  src += "}  // namespace ostrel::shell\n";

  // Written beside and renamed, so an interrupted build leaves no torn source.
  fs::path tmp = output;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << src;
    if (!out.flush()) {
      std::fprintf(stderr, "embed_files: cannot write %s\n", tmp.string().c_str());
      return 1;
    }
  }
  std::error_code ec;
  fs::rename(tmp, output, ec);
  if (ec) {
    std::fprintf(stderr, "embed_files: cannot write %s: %s\n", output.string().c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
