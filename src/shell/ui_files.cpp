/*
 * Serves interface files by key behind UiFiles from a compiled-in table, a list in memory or a
 * folder on disk. Each source's read() gives the unpacked bytes or nullopt, and script_hashes()
 * gives CSP sources for its scripts. The table brings its hashes ready-made, the list works them
 * out once in its constructor, and the folder reads its files again at each call.
 */
#include "shell/ui_files.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/digest.h"
#include "core/fs_util.h"
#include "shell/app_protocol.h"
#include "shell/embedded_files.h"
#include "shell/folder_scope.h"

namespace fs = std::filesystem;

namespace ostrel::shell {

// The bytes must be the unpacked script, since a browser hashes the text it is about to run, not
// the stored form.
std::string csp_sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(md), len)) + "'";
}

// Binary search, so entries must be sorted by key. lower_bound gives the first entry not less than
// the key, hence the equality test: with "/a.js" and "/c.js", asking for "/b.js" lands on "/c.js"
// and returns null.
const EmbeddedEntry* EmbeddedTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const EmbeddedEntry& e, std::string_view k) { return e.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

namespace {

bool is_script_key(std::string_view key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

class EmbeddedFiles : public UiFiles {
 public:
  explicit EmbeddedFiles(const EmbeddedTable& (*table)()) : table_(table) {}
  std::optional<std::string> read(std::string_view key) const override {
    const EmbeddedTable& t = table_();
    const EmbeddedEntry* e = t.find(key);
    if (!e) return std::nullopt;
    return brotli_decompress(t.data(*e));
  }
  std::vector<std::string> script_hashes() const override {
    std::vector<std::string> out;
    for (auto h : table_().script_hashes) out.emplace_back(h);
    return out;
  }

 private:
  const EmbeddedTable& (*table_)();
};

class ListedFiles : public UiFiles {
 public:
  // A script that cannot be decoded gets no hash; the constructor still succeeds.
  explicit ListedFiles(std::vector<ListedFile> files) : files_(std::move(files)) {
    for (const auto& f : files_)
      if (is_script_key(f.key))
        if (auto bytes = decode(f)) hashes_.push_back(csp_sha256(*bytes));
  }
  std::optional<std::string> read(std::string_view key) const override {
    // The first of two entries with the same key wins.
    for (const auto& f : files_)
      if (f.key == key) return decode(f);
    return std::nullopt;
  }
  std::vector<std::string> script_hashes() const override { return hashes_; }

 private:
  static std::optional<std::string> decode(const ListedFile& f) {
    return f.brotli ? brotli_decompress(f.data) : std::optional<std::string>(f.data);
  }
  std::vector<ListedFile> files_;
  std::vector<std::string> hashes_;
};

class FolderFiles : public UiFiles {
 public:
  explicit FolderFiles(fs::path dir) : dir_(std::move(dir)) {}
  std::optional<std::string> read(std::string_view key) const override {
    auto file = locate(key);
    if (!file) return std::nullopt;
    auto bytes = read_file(*file);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
  }
  std::vector<std::string> script_hashes() const override {
    // Read when asked: the folder may be rebuilt while the server runs.
    std::vector<std::string> out;
    std::error_code ec;
    fs::path root = fs::canonical(dir_, ec);
    // A missing folder gives an empty list, not an error.
    if (ec) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      auto key = it->path().generic_string();
      if (!is_script_key(key) || !it->is_regular_file(ec)) continue;
      // An unreadable script is left out and the walk goes on.
      if (auto bytes = read_file(it->path())) out.push_back(csp_sha256(*bytes));
    }
    return out;
  }

 private:
  std::optional<fs::path> locate(std::string_view key) const {
    if (key.empty() || key.front() != '/') return std::nullopt;
    // Without its slash the key is relative. "//etc/x" still leaves the absolute "/etc/x", which
    // replaces root in the join below; the path_within test then turns it down.
    fs::path rel(std::string(key.substr(1)));
    for (const auto& part : rel)
      if (part == "..") return std::nullopt;
    std::error_code ec;
    fs::path root = fs::canonical(dir_, ec);
    if (ec) return std::nullopt;
    // Resolves symbolic links first, so the containment test sees where the file really lies. A
    // path that does not exist fails here.
    fs::path real = fs::canonical(root / rel, ec);
    if (ec || !fs::is_regular_file(real, ec) || !path_within(root, real, true)) return std::nullopt;
    return real;
  }
  fs::path dir_;
};

}  // namespace

std::shared_ptr<const UiFiles> embedded_ui_files() {
  // Built at the first call and shared by all callers.
  static const auto files = std::make_shared<const EmbeddedFiles>(&embedded_table);
  return files;
}

std::shared_ptr<const UiFiles> embedded_icon_files() {
  static const auto files = std::make_shared<const EmbeddedFiles>(&embedded_icons_table);
  return files;
}

std::shared_ptr<const UiFiles> listed_ui_files(std::vector<ListedFile> files) {
  return std::make_shared<const ListedFiles>(std::move(files));
}

std::shared_ptr<const UiFiles> folder_ui_files(const fs::path& dir) { return std::make_shared<const FolderFiles>(dir); }

}  // namespace ostrel::shell
