/*
 * Checks which files a folder scope gives out. The first test compares made-up paths with a
 * folder; the second builds a tree with links in a temporary directory, allows one folder and asks
 * for files through the same scope.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/folder_scope.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ostrel::shell::FolderScope;
using ostrel::shell::path_within;
using ostrel::test::TempDir;
using ostrel::test::write_file;

// "/home/u/.minecraft" is a string prefix of "/home/u/.minecraft-evil/icon.png" but not its
// parent, so a plain prefix test would fail here. A folder is not inside itself, and without
// recursion just its direct children count.
TEST(PathWithin, ComparesWholeComponents) {
  struct Case {
    const char* folder;
    const char* file;
    bool recursive;
    bool inside;
  } cases[] = {
      {"/home/u/.minecraft", "/home/u/.minecraft/icon.png", true, true},
      {"/home/u/.minecraft", "/home/u/.minecraft/instances/a/icon.png", true, true},
      {"/home/u/.minecraft/", "/home/u/.minecraft/icon.png", true, true},
      {"/home/u/.minecraft", "/home/u/.minecraft-evil/icon.png", true, false},
      {"/home/u/.minecraft", "/home/u/.minecraft", true, false},
      {"/home/u/.minecraft", "/home/u/other.png", true, false},
      {"/home/u/.minecraft", "/home/u/.minecraft/instances/a/icon.png", false, false},
      {"/home/u/.minecraft", "/home/u/.minecraft/icon.png", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_within(c.folder, c.file, c.recursive), c.inside) << c.folder << " / " << c.file;
}

TEST(FolderScope, ServesOnlyRealFilesInsideAllowedFolders) {
  TempDir t;
  fs::path game = t / "game", outside = t / "outside";
  write_file(game / "instances" / "a" / "icon.png", "png");
  write_file(outside / "secret.txt", "secret");
  write_file(t / "game-evil" / "x.png", "png");
  fs::create_symlink(outside, game / "link");             // a folder link leading out
  fs::create_symlink(outside / "secret.txt", game / "s");  // a file link leading out
  fs::create_symlink(game / "instances" / "a" / "icon.png", outside / "in.png");  // a link leading in

  FolderScope scope;
  // A relative folder is refused through the return value.
  EXPECT_FALSE(scope.allow_directory("relative/dir", true));
  ASSERT_TRUE(scope.allow_directory(game, true));

  struct Case {
    fs::path file;
    bool served;
  } cases[] = {
      {game / "instances" / "a" / "icon.png", true},
      {game / "instances" / ".." / "instances" / "a" / "icon.png", true},
      {game / "instances" / ".." / ".." / "outside" / "secret.txt", false},
      {game / "link" / "secret.txt", false},
      {game / "s", false},
      {outside / "in.png", true},  // its real place is inside
      {t / "game-evil" / "x.png", false},
      {game / "instances", false},  // a folder is not a file
      {game / "missing.png", false},
  };
  // What counts is where a path really leads: "game/instances/../../outside/secret.txt" starts
  // with the allowed folder but ends beside it.
  for (const auto& c : cases) EXPECT_EQ(scope.resolve(c.file).has_value(), c.served) << c.file;

  // A folder allowed before it exists counts once it is there.
  fs::path later = t / "later";
  // The order matters: the first lookup must fail while the folder is missing, and the same scope
  // must then find the file without a second allow_directory.
  ASSERT_TRUE(scope.allow_directory(later, true));
  EXPECT_FALSE(scope.resolve(later / "a.png"));
  write_file(later / "a.png", "png");
  EXPECT_TRUE(scope.resolve(later / "a.png"));
  // Allowing one more folder has not opened its neighbour.
  EXPECT_TRUE(scope.resolve(outside / "secret.txt") == std::nullopt);
}
