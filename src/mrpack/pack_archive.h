// The archive side of the pack imports: opening a pack archive with the imports'
// own error texts, turning a path taken from a pack into one that cannot leave
// the instance folder, and copying a pack's override folders into an instance.
// The copies refuse archives that would unpack past a fixed count or size.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

struct zip;

namespace ostrel::mrpack {

// What one override copy may unpack at most.
struct ExtractLimits {
  uint64_t entries = 100000;       // entries in the archive
  uint64_t bytes = 4ull << 30;     // bytes written, all files together
  // The free space of the instance's disk when the caller knows it; else the
  // system is asked.
  std::optional<uint64_t> free_bytes = std::nullopt;
};

class ZipArchive {
 public:
  explicit ZipArchive(zip* z);
  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();
  zip* handle() const { return z_.get(); }
  uint64_t entry_count() const;
  // The entry of exactly this name, whole: nothing when there is none; the ZIP
  // reader's text when it cannot be read; "{name}: больше {max} байт" past the limit.
  Result<std::optional<std::string>> read_entry(std::string_view name, uint64_t max_bytes) const;

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  std::unique_ptr<zip, Closer> z_;
};

// "{path}: {system}" when the file cannot be opened, "Повреждённый архив сборки: {}"
// when it is no readable ZIP archive.
Result<ZipArchive> open_zip_file(const std::filesystem::path& path);

// A relative path of ordinary names, or nothing. "/" and "\" both separate; "."
// parts are dropped; a root, a drive or share prefix, "..", a part holding ':'
// or NUL, or a part made only of dots and blanks (which Windows would fold into
// something else) refuses the whole path.
std::optional<std::filesystem::path> zip_entry_relative_path(std::string_view text);

// True unless the path is certainly missing: only "not found" makes a name
// free, any other failure to look counts as taken.
bool path_taken(const std::filesystem::path& p);

// The folder of an instance an import makes, named after the clock: an import
// never fills, or removes, an instance that exists.
class FreshInstance {
 public:
  // The first name from now on that nothing holds under <game>/instances.
  static FreshInstance pick(const std::filesystem::path& game);
  const std::string& id() const { return id_; }
  const std::filesystem::path& dir() const { return dir_; }
  // True once create() made the folder: only then may a failure remove it.
  bool created() const { return created_; }
  // Makes the folder, moving on to the next name when another import took
  // this one meanwhile.
  Status create();

 private:
  FreshInstance(std::filesystem::path game, uint64_t ms);
  std::filesystem::path game_;
  uint64_t ms_;
  std::string id_;
  std::filesystem::path dir_;
  bool created_ = false;
};

// instance.json and the launcher's other own files at the top of an instance
// (compared without case: the file system may not tell them apart).
bool is_launcher_file(const std::filesystem::path& rel);

// root / relative path, checked once more after normalising to lie inside root.
std::optional<std::filesystem::path> path_in_folder(const std::filesystem::path& root, std::string_view text);

// Copies "overrides/" and then "client-overrides/" into the instance folder;
// answers the number of files written.
// The launcher's own files are passed over. Refused before anything is written:
// "В архиве сборки слишком много записей ({}), допустимо не больше {}",
// "Файлы overrides занимают больше {} байт — распаковка остановлена" (declared
// sizes), an entry over 1 MiB packed more than 200:1, declared sizes past 16 MiB
// and more than 100 times the packed size of the entries copied, and declared
// sizes past the free space. An entry that yields more than it declared stops the copy.
Result<uint64_t> extract_mrpack_overrides_blocking(const std::filesystem::path& archive,
                                                   const std::filesystem::path& instance_dir,
                                                   const ExtractLimits& limits = {});
// The refusal of an archive whose declared sizes pass `ratio` times their
// packed size; one count a clause, so each clause reads on its own in either language.
std::string pack_ratio_text(uint64_t packed, uint64_t declared, uint64_t ratio);

// The same for one prefix (ending in "/").
Result<uint64_t> extract_curseforge_overrides_blocking(const std::filesystem::path& archive, std::string_view prefix,
                                                       const std::filesystem::path& instance_dir,
                                                       const ExtractLimits& limits = {});

}  // namespace ostrel::mrpack
