/*
 * Fetches a loader's installer jar against its published SHA-1 and reads JSON entries out of it.
 * The readers go through read_jar_entry_json and do not look at the digest, so
 * fetch_checked_installer has to succeed before they are used on a downloaded jar. The calls share
 * nothing but the jar on disk, and the two counting functions return plain totals instead of
 * errors.
 */
#include "loaders/installer_jar.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/zip_util.h"
#include "core/digest.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/text.h"
#include "game/download_many.h"

namespace ostrel::loaders {

namespace fs = std::filesystem;

namespace {

// An install profile or version JSON is small; a larger entry is not one.
constexpr zip_uint64_t kMaxEntryBytes = 64u << 20;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Both letter cases pass; parse_published_sha1 lower-cases the digest afterwards.
bool is_hex40(std::string_view s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A file that is missing or cannot be removed must not throw or hide the error already being
// reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

// The slash is stripped for the error text: "/version.json" is reported as "version.json". The
// encoding is checked before parsing so that it gets a message of its own.
Result<Json> read_jar_entry_json(const fs::path& jar, std::string_view entry) {
  OSTREL_TRY(std::string text, read_zip_entry(jar, entry, kMaxEntryBytes));
  std::string name(entry);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  if (!is_valid_utf8(text)) return fail(name + ": текст не в UTF-8");
  auto parsed = parse_json(text);
  if (!parsed) return parsed.prefixed(name + ": ");
  return std::move(parsed).value();
}

// Whatever went wrong, from an unreadable jar to broken JSON, gets the same wording, with the
// original error kept in brackets.
Result<Json> read_install_profile(const fs::path& jar) {
  auto profile = read_jar_entry_json(jar, "install_profile.json");
  if (!profile) return profile.reworded("Это не установщик Forge/NeoForge нового формата (" + profile.error() + ")");
  return profile;
}

// A null or non-array argument gives 0. A processor with sides ["server"] is skipped, one with
// ["client", "server"] counts once, and one without sides counts too. The break keeps a repeated
// "client" from counting twice.
uint64_t count_client_processors(const Json* processors) {
  if (!processors || !processors->is_array()) return 0;
  uint64_t n = 0;
  for (const auto& p : *processors) {
    const Json* sides = p.is_object() ? json_at(p, "/sides") : nullptr;
    if (!sides || !sides->is_array()) {
      ++n;
      continue;
    }
    for (const auto& s : *sides)
      if (s.is_string() && s.get<std::string>() == "client") {
        ++n;
        break;
      }
  }
  return n;
}

// The two lists are added without comparing them, so 30 and 50 entries give 80 even if some
// libraries appear in both. A version JSON that cannot be read adds nothing.
uint64_t expected_library_count(const fs::path& jar, const Json& install_profile) {
  uint64_t n = 0;
  const Json* libs = json_at(install_profile, "/libraries");
  if (libs && libs->is_array()) n += libs->size();
  const Json* json_name = json_at(install_profile, "/json");
  std::string entry = json_name && json_name->is_string() ? json_name->get<std::string>() : "/version.json";
  auto version = read_jar_entry_json(jar, entry);
  if (version) {
    const Json* vlibs = json_at(*version, "/libraries");
    if (vlibs && vlibs->is_array()) n += vlibs->size();
  }
  return n;
}

Result<std::string> parse_published_sha1(std::string_view body) {
  std::string text = trim_ascii(body);
  // Sum files may carry a file name after the digest. With no blank in the text, find_first_of
  // gives npos and substr keeps the whole; an empty body then fails the length test.
  std::string first = text.substr(0, text.find_first_of(" \t\r\n"));
  if (!is_hex40(first)) return fail("в ответе нет SHA-1");
  return lower_ascii(first);
}

Status fetch_checked_installer(const HttpClient& client, const std::string& url, const fs::path& jar,
                               const std::string& what) {
  const std::string sum_url = url + ".sha1";
  auto body = http_get_bytes(client, sum_url);
  // A failed request and a body without a digest end in the same Result, so the single branch
  // below handles both.
  Result<std::string> sha1 = body ? parse_published_sha1(*body) : Result<std::string>(std::move(body).take_error());
  if (!sha1) {
    // What cannot be checked is not kept for a later run either.
    remove_quietly(jar);
    return sha1.reworded("Не удалось проверить установщик " + what + ": нет контрольной суммы " + sum_url + " (" +
                sha1.error() + "). Установщик не запущен.");
  }
  // A jar in place is judged by its digest; a new body is checked before it
  // replaces the old one. A failure leaves no jar: one in place was wrong.
  auto got = download_one(client, DownloadJob{std::nullopt, url, jar, *sha1});
  // The partial download goes as well, so no unchecked bytes remain under either name.
  if (!got) {
    remove_quietly(jar);
    fs::path part = jar;
    part += ".part";
    remove_quietly(part);
    return got;
  }
  return {};
}

}  // namespace ostrel::loaders
