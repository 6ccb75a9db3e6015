// Pack and backup archives: a small ZIP mutated, then unpacked the way an
// import and a restore unpack it, into a scratch folder emptied each round.
#include <zip.h>

#include <filesystem>

#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "fuzz_driver.h"
#include "mrpack/pack_archive.h"
#include "platform/files.h"
#include "platform/process.h"
#include "saves/backup_archive.h"
#include "saves/restore.h"

namespace fs = std::filesystem;

namespace {

// Feeds mutated ZIP bytes to the modpack override extractor and the world backup restore. make_zip
// builds two valid seeds, one shaped for each reader, and the driver passes every input to both.
// Each round writes the bytes to two fixed paths, and the folders the readers fill are cleared
// between rounds so a crash doesn't depend on earlier inputs.
std::string make_zip(const fs::path& at, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* z = zip_open(at.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    // libzip keeps a pointer to data rather than a copy and reads it in zip_close, so entries must
    // outlive that call.
    if (name.back() == '/') zip_dir_add(z, name.c_str(), 0);
    else zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), 0);
  }
  zip_close(z);
  return ostrel::fuzz::read_bytes(at.c_str());
}

void write(const fs::path& p, std::string_view data) { ostrel::fuzz::write_bytes(p.c_str(), data); }

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps parallel runs out of each other's scratch folder.
  const fs::path root = fs::temp_directory_path() / ("ostrel-fuzz-archive-" + std::to_string(ostrel::platform::current_pid()));
  fs::create_directories(root);
  ostrel::set_game_dir_override(root / "game");
  const std::vector<std::string> seeds = {
      make_zip(root / "a.zip", {{"overrides/", ""}, {"overrides/config/a.txt", "AAAA"}, {"client-overrides/b", std::string(3000, 'b')}}),
      make_zip(root / "b.zip", {{"w/", ""}, {"w/level.dat", "L"}, {"w/region/r.mca", std::string(5000, 'r')}}),
  };
  const fs::path pack = root / "pack.mrpack";
  const ostrel::InstanceFolder inst{root / "game", "inst"};
  const fs::path backup = ostrel::instance_backup_dir(inst) / "w_2025-01-31_18-05-09.zip";
  // write_bytes neither creates folders nor reports a failed open, so without this the restore
  // would never see an input.
  fs::create_directories(backup.parent_path());
  const int rc = ostrel::fuzz::run(argc, argv, seeds, [&](std::string_view in) {
    std::error_code ec;
    fs::remove_all(root / "inst", ec);
    fs::create_directories(root / "inst");
    write(pack, in);
    (void)ostrel::mrpack::extract_mrpack_overrides_blocking(pack, root / "inst", {1000, 1 << 20});
    write(backup, in);
    (void)ostrel::restore_world_backup_blocking(inst, backup, {1000, 1 << 20});
    fs::remove_all(ostrel::current_instance("inst").path() / "saves", ec);
  });
  // Reached only when the loop finishes; after a crash the folder stays, with the last input in
  // it.
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
