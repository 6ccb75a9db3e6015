// A game directory of its own for each test, and small builders of instances.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/game_dir.h"
#include "core/json.h"
#include "support/temp_dir.h"

namespace ostrel::test {

class GameDirTest : public ::testing::Test {
 protected:
  void SetUp() override { set_game_dir_override(game()); std::filesystem::create_directories(game()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }

  std::filesystem::path game() const { return tmp_ / ".minecraft"; }
  std::filesystem::path inst(const std::string& id) const { return game() / "instances" / id; }
  void put(const std::string& id, const std::string& rel, const std::string& content = "x") const {
    write_file(inst(id) / rel, content);
  }
  void put_json(const std::string& id, const Json& j) const { put(id, "instance.json", j.dump()); }
  Json read_json(const std::string& id) const { return Json::parse(read_file(inst(id) / "instance.json")); }

  // The real program, with this test's folder as its game directory.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", tmp_.path().string()},
            {"APPDATA", tmp_.path().string()},
            {"XDG_CONFIG_HOME", (tmp_ / "cfg").string()}};
  }

  TempDir tmp_;
};

}  // namespace ostrel::test
