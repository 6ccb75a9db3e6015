/*
 * Tests how a version's library entries become class path entries, download jobs and native jars
 * for a given target. Rules decide whether an entry applies, Maven names give its path and its key
 * for duplicates, and the selection combines both with what lies in the game folder; unpacking
 * natives and joining the class path come after. The target is an argument, so Windows answers can
 * be checked on Linux, while one test compares the current target with uname.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "core/http.h"
#include "core/progress.h"
#include "game/libraries.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const platform::Target kLinux = platform::linux_x64_target();
const platform::Target kWindows = platform::windows_x64_target();

TEST(RuleAllows, TablesForLinuxAndWindows) {
  struct Case {
    const char* rules;  // nullptr: no rules
    bool linux_answer;
    bool windows_answer;
  };
  // The answers fit one reading: start at no and let the last matching rule decide. Allow followed
  // by disallow for windows gives yes on Linux, where the second rule does not match, and no on
  // Windows. An empty list therefore refuses, while a missing list or a value that is no list
  // allows. A rule with features does not match here, whichever action it has. A 7 in the list
  // refuses even after an allow, and an os that is a plain string sets no limit.
  const Case cases[] = {
      {nullptr, true, true},
      {"[]", false, false},
      {"\"not a list\"", true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", true, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}])", false, true},
      {R"([{"action":"allow","os":{"name":"linux"}}])", true, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", false, true},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", false, false},
      {R"([{"action":"allow"},{"action":"disallow","features":{"x":true}}])", true, true},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", true, true},
      {R"([{"action":"allow","os":{"name":"windows","version":"^10\\."}}])", false, true},
      {R"([{"action":"allow"},7])", false, false},
      {R"([{"action":"maybe"}])", false, false},
      {R"([{"action":"allow","os":"windows"}])", true, true},
  };
  for (const auto& c : cases) {
    Json rules = c.rules ? Json::parse(c.rules) : Json();
    // The null pointer is what says "no rules"; an empty list would mean the opposite answer.
    const Json* p = c.rules ? &rules : nullptr;
    EXPECT_EQ(rule_allows(p, kLinux), c.linux_answer) << (c.rules ? c.rules : "none");
    EXPECT_EQ(rule_allows(p, kWindows), c.windows_answer) << (c.rules ? c.rules : "none");
  }
}

TEST(RuleAllows, ArchitectureAndVersionOfTheWholeOsObject) {
  platform::Target arm = kLinux;
  arm.arch = "arm64";
  // The arm target gets a kernel release of its own, so that `raspi$` can match it and neither of
  // the other two, which share the release of kLinux.
  arm.os_version = "6.8.0-1013-raspi";
  platform::Target x86 = kLinux;
  x86.arch = "x86";
  struct Case {
    const char* os;  // the `os` object of one allowing rule
    bool on_x64, on_arm64, on_x86;
  };
  // The fields of one os object must match together: linux with arm64 fails on x86-64 although the
  // name fits. aarch64 and amd64 count as arm64 and x86_64, and an empty or unknown arch matches
  // none of the targets. The version is a regular expression searched in the release, and a broken
  // one such as "(unclosed" is a plain mismatch, not an exception.
  const Case cases[] = {
      {R"({"name":"linux","arch":"arm64"})", false, true, false},
      {R"({"name":"linux","arch":"aarch64"})", false, true, false},
      {R"({"name":"windows","arch":"arm64"})", false, false, false},
      {R"({"arch":"x86"})", false, false, true},
      {R"({"arch":"x86_64"})", true, false, false},
      {R"({"arch":"amd64"})", true, false, false},
      {R"({"arch":"arm32"})", false, false, false},
      {R"({"arch":"sparc"})", false, false, false},
      {R"({"arch":""})", false, false, false},
      {R"({"name":"linux","version":"^6\\."})", true, true, true},
      {R"({"name":"linux","version":"raspi$"})", false, true, false},
      {R"({"name":"linux","version":"^5\\."})", false, false, false},
      {R"({"name":"linux","version":"(unclosed"})", false, false, false},
      {R"({"name":"linux","arch":"arm64","version":"^6\\.8"})", false, true, false},
  };
  for (const auto& c : cases) {
    const Json rules = Json::array({Json{{"action", "allow"}, {"os", Json::parse(c.os)}}});
    EXPECT_EQ(rule_allows(&rules, kLinux), c.on_x64) << c.os;
    EXPECT_EQ(rule_allows(&rules, arm), c.on_arm64) << c.os;
    EXPECT_EQ(rule_allows(&rules, x86), c.on_x86) << c.os;
  }
  // An arm-only native is left out on x86-64, whatever else allows it.
  const Json native = Json::parse(
      R"([{"action":"allow","os":{"name":"linux"}},{"action":"disallow","os":{"name":"linux","arch":"arm64"}}])");
  // On x86-64 the second rule does not match, because of its arch, so the first rule's yes stands.
  // On arm64 both match and the later disallow wins.
  EXPECT_TRUE(rule_allows(&native, kLinux));
  EXPECT_FALSE(rule_allows(&native, arm));
}

TEST(RuleAllows, ThisMachineIsJudgedByItsOwnArchitectureAndKernel) {
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  const platform::Target& here = platform::current_target();
  EXPECT_EQ(here.os_version, u.release);
  EXPECT_EQ(here.arch, platform::arch_of_machine(u.machine));
  const Json own = Json::array({Json{{"action", "allow"}, {"os", {{"name", "linux"}, {"arch", here.arch}}}}});
  // Picks an arch that this machine surely does not have, so the refusal below holds on arm64 and
  // x86-64 hosts alike.
  const std::string other_arch = here.arch == "arm64" ? "x86_64" : "arm64";
  const Json other = Json::array({Json{{"action", "allow"}, {"os", {{"name", "linux"}, {"arch", other_arch}}}}});
  EXPECT_TRUE(rule_allows(&own, here));
  EXPECT_FALSE(rule_allows(&other, here));
  // The kernel's major number, as a version rule would name it, and one below it.
  const std::string release = u.release;
  // stoi stops at the first character that is no digit, so a release of 6.8.0-1013-raspi gives 6.
  const int major = std::stoi(release);
  auto kernel = [](const std::string& pattern) {
    return Json::array({Json{{"action", "allow"}, {"os", {{"name", "linux"}, {"version", pattern}}}}});
  };
  // The escaped dot closes the number: without it, `^6` would also match a release starting with
  // 61.
  const Json same = kernel("^" + std::to_string(major) + "\\."), older = kernel("^" + std::to_string(major - 1) + "\\.");
  EXPECT_TRUE(rule_allows(&same, here)) << release;
  EXPECT_FALSE(rule_allows(&older, here)) << release;

  struct Machine {
    const char* uname;
    const char* arch;
  };
  // Kernel machine names are turned into the names that rules are compared with; riscv64 comes
  // back unchanged.
  for (const auto& [m, a] : {Machine{"x86_64", "x86_64"}, Machine{"aarch64", "arm64"}, Machine{"i686", "x86"},
                             Machine{"armv7l", "arm32"}, Machine{"riscv64", "riscv64"}})
    EXPECT_EQ(platform::arch_of_machine(m), a) << m;
}

TEST(MavenNames, PathAndKey) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::string key;
  };
  // Dots in the group become folders, and the file is artifact-version, then the classifier if
  // there is one, then .jar or the extension after @. The key leaves out the version but keeps the
  // classifier, and a fifth part is ignored in both. Without a version there is no path, and the
  // key is the name as it stands, so "a:b@zip" keeps its suffix.
  const Case cases[] = {
      {"org.lwjgl:lwjgl:3.3.1:natives-windows", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
       "org.lwjgl:lwjgl:natives-windows"},
      {"net.fabricmc:fabric-loader:0.15.11", "net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar",
       "net.fabricmc:fabric-loader"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1@zip", "de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1.zip",
       "de.oceanlabs.mcp:mcp_config"},
      {"a:b:1:c:extra", "a/b/1/b-1-c.jar", "a:b:c"},
      {"a:b", std::nullopt, "a:b"},
      {"a:b@zip", std::nullopt, "a:b@zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maven_path(c.name), c.path) << c.name;
    EXPECT_EQ(library_key(c.name), c.key) << c.name;
  }
  // Two versions of one library share a key, which is how a child's copy can displace its
  // parent's.
  EXPECT_EQ(library_key("org.ow2.asm:asm:9.6"), library_key("org.ow2.asm:asm:9.7.1"));
}

VersionProfile profile_of(std::vector<Json> libs) {
  VersionProfile p;
  p.id = p.jar = "v";
  p.libraries = std::move(libs);
  return p;
}

TEST(SelectLibraries, ChildCopyWinsAndClassifiersStaySeparate) {
  TempDir g;
  // Listed child first, the order in which resolve_profile merges them. The second asm entry has
  // the key of the first and is dropped, the two natives differ in classifier and both stay, and
  // the string is skipped: five entries leave three. Entries without rules apply on Linux even
  // when their classifier says windows.
  auto p = profile_of({
      Json{{"name", "org.ow2.asm:asm:9.7.1"}, {"url", "https://maven.fabricmc.net"}},
      Json{{"name", "org.ow2.asm:asm:9.6"},
           {"downloads", {{"artifact", {{"path", "org/ow2/asm/asm/9.6/asm-9.6.jar"}, {"url", "https://x/asm.jar"}}}}}},
      Json{{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows"}},
      Json{{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows-arm64"}},
      Json("not an object"),
  });
  auto sel = select_libraries(p, g.path(), kLinux);
  ASSERT_TRUE(sel.ok()) << sel.error();
  ASSERT_EQ(sel->class_path.size(), 3u);
  EXPECT_EQ(sel->class_path[0], g.path() / "libraries/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar");
  // The entry gives only a repository address, so the rest comes from its Maven name, with the
  // missing slash put between them.
  EXPECT_EQ(sel->jobs[0].url, "https://maven.fabricmc.net/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar");
  EXPECT_EQ(sel->jobs[1].url,
            "https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar");
  // The files are absent, but they have an address to download from; missing counts only those
  // that have none.
  EXPECT_EQ(sel->missing, 0u);
}

TEST(SelectLibraries, NativesOfTheRealOldVersionForEachSystem) {
  TempDir g;
  auto j = Json::parse(test::read_file(fs::path(OSTREL_FIXTURES) / "versions/1.8.9.json"));
  auto p = profile_of(j["libraries"].get<std::vector<Json>>());
  // Both selections start from the same empty folder, so a difference between them comes from the
  // target alone.
  auto linux_sel = select_libraries(p, g.path(), kLinux);
  auto windows_sel = select_libraries(p, g.path(), kWindows);
  ASSERT_TRUE(linux_sel.ok() && windows_sel.ok());
  auto names = [](const LibrarySelection& s) {
    std::vector<std::string> out;
    for (const auto& n : s.native_jars) out.push_back(n.filename().string());
    return out;
  };
  auto ln = names(*linux_sel);
  auto wn = names(*windows_sel);
  EXPECT_NE(std::find(ln.begin(), ln.end(), "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar"), ln.end());
  EXPECT_NE(std::find(wn.begin(), wn.end(), "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar"), wn.end());
  // natives-windows-${arch}
  EXPECT_NE(std::find(wn.begin(), wn.end(), "twitch-platform-6.5-natives-windows-64.jar"), wn.end());
  for (const auto& n : ln) EXPECT_EQ(n.find("windows"), std::string::npos) << n;
  // A native jar is unpacked, not loaded as classes, so it must not be on the class path too.
  for (const auto& n : linux_sel->native_jars) {
    for (const auto& c : linux_sel->class_path) EXPECT_NE(n, c);
  }
  // Natives come with their SHA-1 and size.
  for (const auto& job : linux_sel->jobs) {
    EXPECT_TRUE(job.sha1.has_value()) << job.url;
    EXPECT_TRUE(job.size.has_value()) << job.url;
  }
}

TEST(SelectLibraries, InstallerMadeLibrariesAreCountedWhenAbsent) {
  TempDir g;
  test::write_file(g / "libraries/net/minecraftforge/forge/1/forge-1-client.jar", "jar");
  // The forge jar has no address but lies on disk, so it is not missing. The other two have no
  // file, one with no url key and one with an empty url, and both are counted: missing is 2. No
  // address is guessed from the Maven name for them, yet they keep their places on the class path.
  auto p = profile_of({
      Json{{"name", "net.minecraftforge:forge:1:client"},
           {"downloads", {{"artifact", {{"path", "net/minecraftforge/forge/1/forge-1-client.jar"}, {"url", ""}}}}}},
      Json{{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "a/b/1/b-1.jar"}}}}}},
      Json{{"name", "a:c:1"}, {"downloads", {{"artifact", {{"path", "a/c/1/c-1.jar"}, {"url", ""}}}}}},
  });
  auto sel = select_libraries(p, g.path(), kLinux);
  ASSERT_TRUE(sel.ok());
  EXPECT_EQ(sel->missing, 2u);
  EXPECT_TRUE(sel->jobs.empty());
  EXPECT_EQ(sel->class_path.size(), 3u);
}

// The count of absent installer-made libraries reads with the noun's form for it.
TEST(InstallLibraries, AbsentInstallerMadeLibrariesAreCountedInWords) {
  auto client = http_client();
  ASSERT_TRUE(client.ok()) << client.error();
  ProgressReporter progress([](const ProgressPayload&) {});
  // Builds an entry with an empty address and no file on disk, so nothing is downloaded and the
  // entry is counted as missing.
  auto made = [](int i) {
    const std::string n = std::to_string(i);
    return Json{{"name", "a:m" + n + ":1"}, {"downloads", {{"artifact", {{"path", "a/m" + n + "/1/m.jar"}, {"url", ""}}}}}};
  };
  // Both the noun and the relative pronoun change with the count, so the two texts differ in more
  // than the number.
  const std::pair<int, std::string> cases[] = {
      {1, "Не хватает 1 библиотеки, которую создаёт установщик Forge/NeoForge. Переустановите загрузчик."},
      {3, "Не хватает 3 библиотек, которые создаёт установщик Forge/NeoForge. Переустановите загрузчик."},
  };
  for (const auto& [count, text] : cases) {
    TempDir g;
    std::vector<Json> libs;
    for (int i = 0; i < count; ++i) libs.push_back(made(i));
    auto r = install_libraries(g.path(), profile_of(libs), kLinux, *client, progress);
    ASSERT_FALSE(r.ok()) << count;
    EXPECT_EQ(r.error(), text);
  }
}

TEST(SelectLibraries, PathsLeavingTheFolderAreRefused) {
  TempDir g;
  // The third entry has no path of its own: the one built from its name is refused. The fourth
  // reaches the check through a classifier and uses backslashes, which Linux would take as
  // ordinary characters in a file name.
  const Json bad[] = {
      Json{{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "../../evil.jar"}, {"url", "https://x/e"}}}}}},
      Json{{"name", "a:b:1"}, {"downloads", {{"artifact", {{"path", "/etc/evil.jar"}, {"url", "https://x/e"}}}}}},
      Json{{"name", "..:..:..:.."}},
      Json{{"name", "a:b:1"},
           {"natives", {{"linux", "n"}}},
           {"downloads", {{"classifiers", {{"n", {{"path", "a\\..\\..\\..\\x.jar"}, {"url", "https://x/e"}}}}}}}},
  };
  for (const auto& e : bad) {
    // One bad entry fails the whole selection; it is not skipped like an entry that is no object.
    auto sel = select_libraries(profile_of({e}), g.path(), kLinux);
    ASSERT_FALSE(sel.ok()) << e.dump();
    // rfind from position 0 is a test for a prefix.
    EXPECT_EQ(sel.error().rfind("Недопустимый путь: ", 0), 0u) << sel.error();
  }
}

TEST(ExtractNatives, SkipsMetaFoldersAndEscapesAndNeverOverwrites) {
  TempDir t;
  fs::path jar = t / "n.jar";
  // The manifest and the two entries that would leave the folder are passed over without failing
  // the call, and the other entries are still unpacked.
  test::write_zip(jar, {{"META-INF/MANIFEST.MF", "m"},
                        {"lwjgl.dll", "new"},
                        {"liblwjgl.so", "so"},
                        {"sub/", ""},
                        {"sub/x.so", "x"},
                        {"../evil.dll", "e"},
                        {"/abs.dll", "a"}});
  fs::path dir = t / "versions/v/natives";
  // Written before unpacking, so "old" afterwards shows that an existing file is kept even when
  // the jar holds other content for it.
  test::write_file(dir / "lwjgl.dll", "old");
  ASSERT_TRUE(extract_natives({jar}, dir).ok());
  EXPECT_EQ(test::read_file(dir / "lwjgl.dll"), "old");
  EXPECT_EQ(test::read_file(dir / "liblwjgl.so"), "so");
  EXPECT_EQ(test::read_file(dir / "sub/x.so"), "x");
  EXPECT_FALSE(fs::exists(dir / "META-INF"));
  // This is where "../evil.dll" would land when joined to the natives folder.
  EXPECT_FALSE(fs::exists(t / "versions/v/evil.dll"));
  // Joining an absolute path with operator/ drops the folder on the left, so the file is looked
  // for both inside the folder and at the root.
  EXPECT_FALSE(fs::exists(dir / "abs.dll"));
  EXPECT_FALSE(fs::exists("/abs.dll"));

  // The folder is made even without jars; a missing jar names itself.
  EXPECT_TRUE(extract_natives({}, t / "empty").ok());
  EXPECT_TRUE(fs::is_directory(t / "empty"));
  auto missing = extract_natives({t / "none.jar"}, dir);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind((t / "none.jar").string() + ": ", 0), 0u) << missing.error();
}

TEST(ClassPath, JoinedWithTheTargetSeparator) {
  std::vector<fs::path> e{"/g/libraries/a.jar", "/g/libraries/b.jar"};
  // The version's own jar comes after the libraries, whose order is kept. The separator follows
  // the target and not the host.
  EXPECT_EQ(join_class_path(e, "/g/versions/v/v.jar", kLinux), "/g/libraries/a.jar:/g/libraries/b.jar:/g/versions/v/v.jar");
  EXPECT_EQ(join_class_path(e, "/g/versions/v/v.jar", kWindows), "/g/libraries/a.jar;/g/libraries/b.jar;/g/versions/v/v.jar");
}

}  // namespace
}  // namespace ostrel::game
