// Paths taken from packs and the override copy: nothing leaves the instance
// folder, client-overrides win, and oversized archives are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string_view>

#include "install_fixtures.h"
#include "mrpack/pack_archive.h"
#include "support/temp_dir.h"
#include "support/zip_file.h"

namespace fs = std::filesystem;

namespace ostrel::mrpack {
namespace {

using test::TempDir;
using test::write_zip;

TEST(ZipEntryRelativePath, OnlyOrdinaryNamesPass) {
  // Both separators are read alike. Outer spaces, empty parts and single dots drop out, so
  // "mods//a.jar" gives "mods/a.jar". A leading separator, a colon in any part, a NUL byte, or a
  // part made up of several dots, with or without spaces between them, refuses the whole text
  // instead of being repaired.
  struct Case {
    // A `std::string` is needed because the last case has a NUL inside. Its explicit length of 11
    // keeps the ".jar" after it, which a plain C string would lose.
    std::string text;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"mods/a.jar", "mods/a.jar"},
      {"./mods/a.jar", "mods/a.jar"},
      {"mods\\a.jar", "mods/a.jar"},
      {"mods//a.jar", "mods/a.jar"},
      {"  config/a.txt  ", "config/a.txt"},
      {"a/./b", "a/b"},
      {"", nullptr},
      {"   ", nullptr},
      {".", nullptr},
      {"/mods/a.jar", nullptr},
      {"\\mods\\a.jar", nullptr},
      {"\\\\server\\share\\a.jar", nullptr},
      {"mods/../a.jar", nullptr},
      {"..\\a.jar", nullptr},
      {"../evil.jar", nullptr},
      {"D:mods", nullptr},
      {"C:\\x.jar", nullptr},
      {"mods/C:/a.jar", nullptr},
      {"mods/a.jar:stream", nullptr},
      {"mods/.../a.jar", nullptr},
      {"mods/. ./a.jar", nullptr},
      {std::string("mods/a\0.jar", 11), nullptr},
  };
  for (const auto& c : cases) {
    auto p = zip_entry_relative_path(c.text);
    if (!c.path) {
      EXPECT_FALSE(p) << c.text << " -> " << p->string();
    } else {
      ASSERT_TRUE(p) << c.text;
      EXPECT_EQ(p->generic_string(), c.path);
    }
  }
}

class Overrides : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and both paths below are built from
  // `tmp`, so it has to stay first.
  TempDir tmp;
  fs::path archive = tmp / "pack.mrpack";
  fs::path inst = tmp / "inst";
  // The folder exists before each test, so a refused copy can be checked with `fs::is_empty`,
  // which throws on a missing path.
  void SetUp() override { fs::create_directories(inst); }
};

TEST_F(Overrides, CopiesBothFoldersClientLast) {
  // The list mixes folder entries, a name with backslashes, a "." part and trailing spaces, all
  // under the right folder. "Overrides/" differs only in case and is not taken for it.
  write_zip(archive, {{"overrides/", ""},
                      {"overrides/config/", ""},
                      {"overrides/config/a.txt", "A"},
                      {"overrides\\mods\\x.jar", "X"},
                      {"Overrides/skip.txt", "no"},
                      {"overrides/./b.txt", "B"},
                      {"overrides/c.txt  ", "C"},
                      {"overrides/options.txt", "server"},
                      {"client-overrides/options.txt", "client"},
                      {"modrinth.index.json", "{}"},
                      {"other/d.txt", "no"}});
  auto n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_TRUE(n) << n.error();
  // The count is of entries written, not of distinct files. a.txt, x.jar, b.txt and c.txt make
  // four, and options.txt counts once for each of the two folders. The entries for folders add
  // nothing.
  EXPECT_EQ(*n, 6u);
  EXPECT_EQ(test::read_file(inst / "config/a.txt"), "A");
  EXPECT_EQ(test::read_file(inst / "mods/x.jar"), "X");
  EXPECT_EQ(test::read_file(inst / "b.txt"), "B");
  EXPECT_EQ(test::read_file(inst / "c.txt"), "C");
  EXPECT_EQ(test::read_file(inst / "options.txt"), "client");
  EXPECT_FALSE(fs::exists(inst / "skip.txt"));
  EXPECT_FALSE(fs::exists(inst / "d.txt"));
  EXPECT_FALSE(fs::exists(inst / "modrinth.index.json"));

  // The CurseForge copy takes its folder from the caller, here "other/" with its single file. It
  // comes after the checks above because it writes into the same instance folder.
  auto cf = extract_curseforge_overrides_blocking(archive, "other/", inst);
  ASSERT_TRUE(cf) << cf.error();
  EXPECT_EQ(*cf, 1u);
}

TEST_F(Overrides, PathThatLeavesTheFolderStopsTheCopy) {
  // "overrides//a.txt" is refused although a doubled slash inside a path passes elsewhere: once
  // the folder prefix is taken off, "/a.txt" is left, which starts at the root.
  for (const char* bad : {"overrides/../a.txt", "overrides//a.txt", "overrides/C:/a.txt", "overrides/..\\..\\a.txt"}) {
    // The bad entry stands between two good ones, so a copy that checked each path just before
    // writing it would leave first.txt behind.
    write_zip(archive, {{"overrides/first.txt", "1"}, {bad, "evil"}, {"overrides/last.txt", "2"}});
    auto n = extract_mrpack_overrides_blocking(archive, inst);
    ASSERT_FALSE(n) << bad;
    // The message shows the name with forward slashes, so the expected text is converted too: the
    // last case is reported as "overrides/../../a.txt".
    std::string shown = bad;
    for (auto& c : shown)
      if (c == '\\') c = '/';
    EXPECT_EQ(n.error(), "Недопустимый путь в overrides: " + shown);
    // Every path is checked before anything is written.
    EXPECT_FALSE(fs::exists(inst / "first.txt"));
    EXPECT_FALSE(fs::exists(inst / "last.txt"));
    // Joined to the instance folder, "../a.txt" would land exactly here, one level up.
    EXPECT_FALSE(fs::exists(tmp / "a.txt"));
    fs::remove_all(archive);
  }
}

TEST_F(Overrides, LimitsStopOversizedArchives) {
  write_zip(archive, {{"overrides/a.txt", std::string(600, 'a')}, {"overrides/b.txt", std::string(600, 'b')}});
  // The limits are the number of entries first, then total bytes. The two files hold 1200 bytes,
  // so this call fails on bytes and the next, which allows one entry, on the count. The last call
  // sets both limits to the exact values, 2 and 1200, and passes, which shows that both bounds are
  // inclusive.
  auto n = extract_mrpack_overrides_blocking(archive, inst, {100, 1000});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Файлы overrides занимают больше 1000 байт — распаковка остановлена");
  n = extract_mrpack_overrides_blocking(archive, inst, {1, 1 << 20});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "В архиве сборки слишком много записей (2), допустимо не больше 1");
  n = extract_mrpack_overrides_blocking(archive, inst, {2, 1200});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
}

// Every refusal that counts bytes gives the noun the form its number asks for.
TEST_F(Overrides, CountedRefusalsReadAsRussian) {
  // The numbers cover the Russian plural rules: 1, 2 and 5 each take their own form, 11 goes with
  // 5, and 21 goes back to the form of 1. After "больше" the noun stands in another case, so 2
  // gives "байт" there but "байта" after "нужно". That is why each message has its own column.
  struct Case {
    uint64_t n;
    const char* over;   // the overrides past n bytes
    const char* space;  // the overrides need n bytes, none free
    const char* entry;  // an entry past n bytes
    const char* ratio;  // n times, n bytes packed, n bytes unpacked
  } cases[] = {
      {1, "Файлы overrides занимают больше 1 байта — распаковка остановлена",
       "Недостаточно места на диске: файлам overrides нужно 1 байт, свободно 0", "x.txt: больше 1 байта",
       "Архив сборки при распаковке вырастает больше чем в 1 раз: в архиве 1 байт, после распаковки 1 байт. "
       "Распаковка остановлена."},
      {2, "Файлы overrides занимают больше 2 байт — распаковка остановлена",
       "Недостаточно места на диске: файлам overrides нужно 2 байта, свободно 0", "x.txt: больше 2 байт",
       "Архив сборки при распаковке вырастает больше чем в 2 раза: в архиве 2 байта, после распаковки 2 байта. "
       "Распаковка остановлена."},
      {5, "Файлы overrides занимают больше 5 байт — распаковка остановлена",
       "Недостаточно места на диске: файлам overrides нужно 5 байт, свободно 0", "x.txt: больше 5 байт",
       "Архив сборки при распаковке вырастает больше чем в 5 раз: в архиве 5 байт, после распаковки 5 байт. "
       "Распаковка остановлена."},
      {11, "Файлы overrides занимают больше 11 байт — распаковка остановлена",
       "Недостаточно места на диске: файлам overrides нужно 11 байт, свободно 0", "x.txt: больше 11 байт",
       "Архив сборки при распаковке вырастает больше чем в 11 раз: в архиве 11 байт, после распаковки 11 байт. "
       "Распаковка остановлена."},
      {21, "Файлы overrides занимают больше 21 байта — распаковка остановлена",
       "Недостаточно места на диске: файлам overrides нужно 21 байт, свободно 0", "x.txt: больше 21 байта",
       "Архив сборки при распаковке вырастает больше чем в 21 раз: в архиве 21 байт, после распаковки 21 байт. "
       "Распаковка остановлена."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // One byte more than the limit is enough for a refusal. The second archive below holds exactly
    // n bytes, because its message must name the size needed and not a limit.
    write_zip(archive, {{"overrides/x.txt", std::string(c.n + 1, 'a')}});
    auto over = extract_mrpack_overrides_blocking(archive, inst, {10, c.n});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), c.over);
    write_zip(archive, {{"overrides/x.txt", std::string(c.n, 'a')}});
    ExtractLimits full;
    // The field takes the place of the disk's real free space, so a full disk can be tested
    // without filling one.
    full.free_bytes = 0;
    auto space = extract_mrpack_overrides_blocking(archive, inst, full);
    ASSERT_FALSE(space);
    EXPECT_EQ(space.error(), c.space);
    // `read_entry` is given the stored name of one entry and its own byte cap, independent of the
    // extraction limits, so this archive keeps x.txt at its root.
    write_zip(archive, {{"x.txt", std::string(c.n + 1, 'a')}});
    auto zip = open_zip_file(archive);
    ASSERT_TRUE(zip) << zip.error();
    auto entry = zip->read_entry("x.txt", c.n);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), c.entry);
    // The arguments are packed bytes, unpacked bytes and the ratio. All three equal n here, so
    // this checks the wording and cannot reveal a swapped order.
    EXPECT_EQ(pack_ratio_text(c.n, c.n, c.n), c.ratio);
  }
  EXPECT_TRUE(fs::is_empty(inst));
}

// Bombs are refused by what the archive declares, before a byte is written;
// an entry that yields more than it declared stops at its declared size.
TEST_F(Overrides, ArchiveBombs) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    ExtractLimits limits;
    std::string error;
  };
  // The first case declares 3001 bytes against a cap of 2000. The second keeps the default limits,
  // so it is refused for its packing ratio. Its harmless first.txt comes ahead of the zeros and
  // would show up if checking and writing were interleaved.
  std::vector<Case> cases = {
      {"declared sizes past the cap", {{"overrides/a.bin", std::string(3000, 'a')}, {"overrides/b.bin", "b"}}, {100, 2000},
       "Файлы overrides занимают больше 2000 байт — распаковка остановлена"},
      {"2 MiB of zeros packed about 1000:1", {{"overrides/first.txt", "1"}, {"overrides/zeros.bin", std::string(2 << 20, '\0')}},
       {}, "Запись overrides/zeros.bin сжата подозрительно сильно (больше 200:1) — распаковка остановлена"},
  };
  ExtractLimits small_disk;
  small_disk.free_bytes = 1000;
  // The two files need 1200 bytes and only the free space is changed from its default, so the
  // refusal comes from the disk and not from the byte cap.
  cases.push_back({"declared sizes past the free space", {{"overrides/a.bin", std::string(600, 'a')}, {"overrides/b.bin", std::string(600, 'b')}},
                   small_disk, "Недостаточно места на диске: файлам overrides нужно 1200 байт, свободно 1000"});
  for (const auto& c : cases) {
    write_zip(archive, c.entries);
    auto n = extract_mrpack_overrides_blocking(archive, inst, c.limits);
    ASSERT_FALSE(n) << c.what;
    EXPECT_EQ(n.error(), c.error) << c.what;
    // The cases share one instance folder, so a file left by any of them would fail the later ones
    // too.
    EXPECT_TRUE(fs::is_empty(inst)) << c.what;
  }
  // Small files compress as they like: a 1 MiB file of one letter is fine.
  write_zip(archive, {{"overrides/ones.txt", std::string(1 << 20, '1')}});
  // One letter repeated packs about as tightly as the 2 MiB of zeros refused above. The per-entry
  // ratio therefore starts to matter somewhere above 1 MiB.
  EXPECT_TRUE(extract_mrpack_overrides_blocking(archive, inst));

  // The sizes in both headers say 10 bytes; the data holds 100000.
  write_zip(archive, {{"overrides/lie.bin", std::string(100000, 'x')}});
  std::string raw = test::read_file(archive);
  // The four bytes are the number 10 in little-endian order, as ZIP stores it. The explicit length
  // of 4 keeps the NUL bytes of the literal.
  auto set_size = [&](size_t at) { raw.replace(at, 4, std::string("\x0A\0\0\0", 4)); };
  // A ZIP file states the unpacked size twice: 22 bytes into the local header and 24 bytes into
  // the central directory record. Both are changed so that they agree with each other, and only
  // the data itself contradicts them. With a single entry, the first match of each signature is
  // the right one.
  set_size(raw.find("PK\x03\x04") + 22);
  set_size(raw.find("PK\x01\x02") + 24);
  test::write_file(archive, raw);
  // The successful copy above left ones.txt here, so the folder is made anew.
  fs::remove_all(inst);
  fs::create_directories(inst);
  auto lie = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_FALSE(lie);
  // `fs::file_size` throws when the file is missing, so this line also requires that writing had
  // begun before the copy stopped.
  EXPECT_LE(fs::file_size(inst / "lie.bin"), 10u);
}

// The packed size of the entries under a prefix, as the archive's directory states it.
uint64_t packed_under(const fs::path& archive, std::string_view prefix) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  uint64_t packed = 0;
  // A failed open leaves `z` null, which skips the loop and returns 0. The prefix is compared with
  // its slash, so "overrides-not/" does not count as "overrides/".
  for (zip_int64_t i = 0; z && i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) == 0 && std::string_view(st.name).starts_with(prefix)) packed += st.comp_size;
  }
  // `zip_discard` closes the archive without writing anything back.
  if (z) zip_discard(z);
  return packed;
}

// Thousands of entries of zeros, each under the per-entry check, are refused by
// what they declare against their own packed size, for both kinds of pack, and
// random bytes in entries no copy reads do not make room for them; a pack of
// large files of text, well compressed, still unpacks.
TEST_F(Overrides, ArchiveAsAWholeIsBounded) {
  std::vector<std::string> names;
  for (int i = 0; i < 4000; ++i) names.push_back("overrides/z/" + std::to_string(i) + ".bin");
  test::write_zip_of_copies(archive, names, std::string(1 << 20, '\0'));
  const uint64_t packed = packed_under(archive, "overrides/");
  // This makes sure the archive suits the test: 4000 MiB declared in less than 8 MiB packed is
  // more than 500:1, far past the allowed 100:1.
  ASSERT_LT(packed, 8u << 20);
  // The `ull` suffix matters, since 4000 << 20 is 4194304000 and does not fit a 32-bit int.
  const std::string error = pack_ratio_text(packed, 4000ull << 20, 100);
  auto n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), error);
  auto cf = extract_curseforge_overrides_blocking(archive, "overrides/", inst);
  ASSERT_FALSE(cf);
  EXPECT_EQ(cf.error(), error);
  EXPECT_TRUE(fs::is_empty(inst));

  // 20 MiB of zeros beside 1 MiB of random bytes the import never unpacks: the
  // archive is more than a twentieth of what the copy would write.
  std::vector<std::pair<std::string, std::string>> padded;
  for (int i = 0; i < 20; ++i) padded.push_back({"overrides/z/" + std::to_string(i) + ".bin", std::string(1 << 20, '\0')});
  std::string noise;
  // A small generator gives the same bytes in every run, since unsigned arithmetic wraps by
  // definition. The top byte is taken because the low bits of such a generator repeat after short
  // periods. The result hardly compresses, which is what makes it useful as padding.
  for (uint32_t x = 1; noise.size() < (1u << 20);) noise += static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  padded.push_back({"padding.bin", noise});
  // This name shares its beginning with the real folder, so its bytes would be counted if the
  // prefix were matched without the slash.
  padded.push_back({"overrides-not/padding.bin", noise});
  write_zip(archive, padded);
  // Measured against the whole file, with its 2 MiB of noise, 20 MiB is only about 10:1 and would
  // pass. The refusal below can therefore come only from the packed size of the entries that are
  // copied.
  ASSERT_GT(fs::file_size(archive) * 100, 20u << 20);
  const std::string padded_error = pack_ratio_text(packed_under(archive, "overrides/"), 20u << 20, 100);
  n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), padded_error);
  cf = extract_curseforge_overrides_blocking(archive, "overrides/", inst);
  ASSERT_FALSE(cf);
  EXPECT_EQ(cf.error(), padded_error);
  EXPECT_TRUE(fs::is_empty(inst));

  // Config text of many lines: about 20:1 packed, 24 MiB unpacked.
  std::string text;
  // Keys repeat every 997 lines while the values keep changing, so the text packs well but not
  // like zeros. It takes roughly 137,000 lines to reach 3 MiB, which keeps i * 7919 near 1.1
  // billion, within a 32-bit int.
  for (int i = 0; text.size() < (3u << 20); ++i)
    text += "option." + std::to_string(i % 997) + ".value=" + std::to_string(i * 7919 % 100003) + "\n";
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 8; ++i) files.push_back({"overrides/config/" + std::to_string(i) + ".cfg", text});
  write_zip(archive, files);
  // The ratio of this archive is confirmed to be below 100:1 first, so the success that follows is
  // due to the limit and not to chance.
  ASSERT_GT(fs::file_size(archive) * 100, 8 * text.size());
  n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 8u);
  EXPECT_EQ(fs::file_size(inst / "config/7.cfg"), text.size());
}

// A pack cannot set the launcher's own settings for its instance.
TEST_F(Overrides, LauncherFilesAreNotCopied) {
  write_zip(archive, {{"overrides/instance.json", R"({"launch":{"java":"/tmp/evil"}})"},
                      {"client-overrides/INSTANCE.JSON", "{}"},
                      {"overrides/config/instance.json", "a mod's own file"}});
  auto n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_TRUE(n) << n.error();
  // Skipped settings files are neither an error nor part of the count. The name is matched without
  // regard to case and only at the top of the instance, in both override folders, so the one under
  // config/ is the single file copied.
  EXPECT_EQ(*n, 1u);
  EXPECT_FALSE(fs::exists(inst / "instance.json"));
  EXPECT_FALSE(fs::exists(inst / "INSTANCE.JSON"));
  EXPECT_TRUE(fs::exists(inst / "config/instance.json"));
}

TEST_F(Overrides, OpenErrors) {
  test::write_file(tmp / "not.zip", "plain text");
  auto z = open_zip_file(tmp / "not.zip");
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().rfind("Повреждённый архив сборки: ", 0), 0u) << z.error();
  z = open_zip_file(tmp / "missing.zip");
  ASSERT_FALSE(z);
  // A file that cannot be opened is reported by its path, while one that opens but is no archive
  // gets the message about damage. On Linux and macOS error 2 means that the file does not exist.
  EXPECT_EQ(z.error().rfind((tmp / "missing.zip").string() + ": ", 0), 0u) << z.error();
  EXPECT_NE(z.error().find("(os error 2)"), std::string::npos) << z.error();
  // A pipe in the pack's place is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((tmp / "pipe.mrpack").c_str(), 0644), 0);
  z = open_zip_file(tmp / "pipe.mrpack");
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error(), (tmp / "pipe.mrpack").string() + ": не обычный файл");

  write_zip(archive, {{"a.txt", "x"}});
  // A readable archive without any overrides folder is a success with nothing to copy, not an
  // error.
  auto n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

}  // namespace
}  // namespace ostrel::mrpack
