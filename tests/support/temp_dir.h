// A fresh folder for one test, removed afterwards.
#pragma once
#include <filesystem>
#include <string>

namespace ostrel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  // A copy would hold the same path_, and whichever was destroyed first would delete the other's
  // folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, const std::string& content);
// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p);

}  // namespace ostrel::test
