/*
 * Checks what the shell answers for its own URL scheme: interface files from a table or a folder,
 * pictures and videos from allowed directories, and the content security policy sent with a page.
 * Requests go through address parsing, file lookup with fallbacks, media type detection and, for
 * pages, the completion of script-src with hashes and nonces. File tables are built in memory,
 * with a flag on each entry that says whether its bytes are Brotli-compressed. Tests of the real
 * disk use temporary directories, with symbolic links that lead out of the allowed folder.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <set>

#include "shell/app_protocol.h"
#include "shell/context.h"
#include "shell/csp.h"
#include "shell/embedded_files.h"
#include "shell/folder_scope.h"
#include "shell/ui_files.h"
#include "support/temp_dir.h"

using namespace ostrel::shell;
using ostrel::test::TempDir;
using ostrel::test::write_file;

namespace {

std::string brotli(const std::string& in) {
  // The size goes in as the capacity of the buffer and comes back as the number of bytes written,
  // so the string is cut to it afterwards.
  size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The explicit length 16 keeps the zero bytes; without it the string would end after the eight
// signature bytes.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// A BMP of one 24-bit pixel: the file header, a 40-byte information header, one padded row.
std::string tiny_bmp() {
  // 14 bytes of file header, 40 of information header, and a row of 3 bytes padded to 4 make 58.
  std::string b(58, '\0');
  // Writes the lowest byte first, as BMP requires: put(2, 58, 4) stores 3a 00 00 00.
  auto put = [&](size_t at, uint32_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  // In order: file size, offset of the pixels (14 + 40), header size, width, height, planes, bits
  // per pixel and size of the pixel data. The header checks further down change single bytes at
  // these offsets.
  put(2, 58, 4), put(10, 54, 4), put(14, 40, 4), put(18, 1, 4), put(22, 1, 4), put(26, 1, 2), put(28, 24, 2), put(34, 4, 4);
  return b;
}

// The directive of a policy, as written.
std::string directive(const std::string& policy, const std::string& name) {
  // The blank after the name keeps "script-src" from matching a longer name such as
  // "script-src-elem".
  size_t at = policy.find(name + " ");
  if (at == std::string::npos) return {};
  // For the last directive no semicolon is found, and the huge length that results is cut by
  // substr to the end of the string.
  return policy.substr(at, policy.find(';', at) - at);
}

}  // namespace

TEST(AppProtocol, FindsFilesWithFallbacksToThePage) {
  // The last entry is marked as compressed but is not, so decoding it must fail.
  auto files = listed_ui_files({
      {"/index.html", brotli("<!doctype html>page"), true},
      {"/guide/index.html", brotli("<!doctype html>docs"), true},
      {"/assets/a b.css", brotli("with blank"), true},
      {"/assets/broken.js", "not brotli", true},
  });
  // A path is decoded, backslashes become slashes, and then "/index" may gain ".html" and
  // "/guide/" its own index page. Whatever still finds nothing ends at the main page, so the key
  // tells which step succeeded.
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/assets/a%20b.css", "/assets/a b.css"},
      {"/assets\\a%20b.css", "/assets/a b.css"},
      {"/assets/missing.webp", "/index.html"},
      {"/assets/../index.html", "/index.html"},  // ".." finds no key: the page answers
      {"/assets/broken.js", "/index.html"},      // an entry that does not decode counts as missing
  };
  for (const auto& c : cases) {
    auto s = serve_app_file(*files, c.path);
    ASSERT_TRUE(s) << c.path;
    EXPECT_EQ(s->key, c.key) << c.path;
  }
  auto css = serve_app_file(*files, "/assets/a%20b.css");
  EXPECT_EQ(css->bytes, "with blank");
  EXPECT_EQ(css->mime, "text/css");

  // A missing picture is answered with the page, its policy and a success status.
  auto a = answer_app_request(*files, "/assets/img/missing.webp", base_policy("ostrel://asset"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.mime, "text/html");
  EXPECT_FALSE(a.policy.empty());

  // Without an index page the last fallback is missing as well, and only then is the answer 404.
  auto without_page = listed_ui_files({{"/assets/a.css", "x", false}});
  EXPECT_FALSE(serve_app_file(*without_page, "/nothing"));
  EXPECT_EQ(answer_app_request(*without_page, "/nothing", "").status, 404);
}

TEST(AppProtocol, ParsesAddressesOfBothHosts) {
  // The query and the fragment are not part of the path.
  auto app = parse_scheme_uri("ostrel://app/index.html?selftest=1#top");
  EXPECT_EQ(app.host, SchemeRequest::Host::App);
  EXPECT_EQ(app.path, "/index.html");
  auto asset = parse_scheme_uri("ostrel://asset/%2Fhome%2Fu%2Fa%20b.png");
  EXPECT_EQ(asset.host, SchemeRequest::Host::Asset);
  // The path stays percent-encoded after parsing and is decoded here. Behind the leading slash,
  // %2F supplies the slash that makes the file path absolute.
  EXPECT_EQ(asset_request_path(asset.path), "/home/u/a b.png");
  EXPECT_EQ(parse_scheme_uri("ostrel://elsewhere/x").host, SchemeRequest::Host::Other);
  // The host name alone is not enough: "app" under another scheme is not the app host.
  EXPECT_EQ(parse_scheme_uri("https://app/x").host, SchemeRequest::Host::Other);

  // This decodes to "relative/path.png", which is not absolute. The next path is refused for its
  // encoded zero byte, at which system calls would end the name.
  EXPECT_FALSE(asset_request_path("/relative%2Fpath.png"));
  EXPECT_FALSE(asset_request_path("/%2Fhome%2Fa%00.png"));
  // A percent sign without two hex digits after it stays as it is, also at the very end of the
  // text.
  EXPECT_EQ(percent_decode("100%-%zz%4"), "100%-%zz%4");
}

TEST(AppProtocol, MediaTypesByLeadingBytesElseExtension) {
  // Known leading bytes decide first, and the extension counts only when they say nothing. HTML is
  // recognised behind a byte order mark and blanks and in either case. Extensions ignore case, and
  // a dot in a directory name, as in "/dir.v2/noext", does not start one.
  struct Case {
    std::string bytes;
    const char* path;
    const char* mime;
  } cases[] = {
      {kPng, "/x.webp", "image/png"},  // the bytes win over the name
      {"\xff\xd8\xff\xe0", "/a.bin", "image/jpeg"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "/a", "image/webp"},
      {"GIF89a....", "/a", "image/gif"},
      {std::string("\x1a\x45\xdf\xa3\x01\0\0\0", 8), "/sfx/click.webm", "video/webm"},
      {std::string("\0\0\x01\0\x06\0", 6), "/favicon.ico", "image/vnd.microsoft.icon"},
      {"wOF2....", "/f.bin", "application/font-woff"},
      {"wOFF....", "/f", "application/font-woff"},
      {"\xef\xbb\xbf  <!DOCTYPE html><html>", "/page", "text/html"},
      {"<html lang=ru>", "/x", "text/html"},
      {"export default 1", "/assets/index-1a2b3c4d.js", "text/javascript"},
      {"body{}", "/a.CSS", "text/css"},
      {"<svg/>", "/img/x.svg", "image/svg+xml"},
      {"{}", "/d.json", "application/json"},
      {"plain", "/noext", "application/octet-stream"},
      {"plain", "/dir.v2/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type(c.bytes, c.path), c.mime) << c.path;

  // What the file scope serves: pictures and videos by their bytes, never by name.
  EXPECT_TRUE(is_picture_or_video(kPng));
  EXPECT_TRUE(is_picture_or_video(std::string("\x1a\x45\xdf\xa3", 4)));
  EXPECT_FALSE(is_picture_or_video("{\"accessToken\":\"x\"}"));
  // SVG is refused here although media_type knows it by extension: it is text that can carry
  // scripts, and no leading bytes mark it as a picture.
  EXPECT_FALSE(is_picture_or_video("<svg onload=alert(1)>"));
  EXPECT_FALSE(is_picture_or_video(""));

  // BMP and icon headers are read, not only their first bytes.
  const std::string bmp = tiny_bmp();
  // Six header bytes and one directory entry of 16 put the image at offset 22. The size, 16, and
  // that offset go into the entry at its bytes 8 and 12; the higher bytes stay zero.
  std::string icon = std::string("\0\0\x01\0\x01\0", 6) + std::string(16, '\0') + kPng;
  icon[6 + 8] = static_cast<char>(kPng.size());  // the image's bytes, then its place
  icon[6 + 12] = 22;
  // Each false case breaks one rule of a valid file. A directory of nine entries, for example,
  // would need 6 + 9 * 16 = 150 bytes, while the whole icon has 38.
  const struct {
    std::string bytes;
    bool picture;
  } headers[] = {
      {bmp, true},
      {icon, true},
      {"BM" + std::string(12, 'x') + "{\"accessToken\":\"x\"}", false},
      {bmp.substr(0, 30), false},                                     // pixels past the end
      {std::string(bmp).replace(14, 1, "\x29"), false},              // an unknown header size
      {std::string(bmp).replace(26, 1, "\x02"), false},              // two planes
      {std::string(bmp).replace(28, 1, "\x07"), false},              // seven bits a pixel
      {icon.substr(0, icon.size() - 1), false},                      // the image past the end
      {std::string(icon).replace(4, 1, "\x00"), false},              // no image
      {std::string(icon).replace(4, 1, "\x09"), false},              // a directory longer than the file
      {std::string("\0\0\x01\0", 4), false},
  };
  for (size_t i = 0; i < std::size(headers); ++i) EXPECT_EQ(is_picture_or_video(headers[i].bytes), headers[i].picture) << i;
}

TEST(EmbeddedFiles, TheBuiltTableHoldsThePageAndItsScriptHashes) {
  const EmbeddedTable& t = embedded_table();
  ASSERT_FALSE(t.entries.empty());
  for (const auto& e : t.entries) {
    // Compares addresses, not contents: the search must lead to this very entry, which also rules
    // out a second entry with the same key.
    EXPECT_EQ(t.find(e.key), &e) << e.key;
    EXPECT_TRUE(brotli_decompress(t.data(e))) << e.key;
  }
  // Absent names, among them ones that sort before the first and after the last.
  for (std::string_view absent : {"/no/such/file", "", "/", "/~", "/index.htm", "/index.html/"})
    EXPECT_EQ(t.find(absent), nullptr) << absent;

  auto ctx = generate_context();
  ASSERT_TRUE(ctx.files);
  auto page = serve_app_file(*ctx.files, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_NE(page->bytes.find("<title>Ostrel Vizovide</title>"), std::string::npos);

  // One hash for each script, taken over its decompressed bytes.
  std::set<std::string> expected;
  for (const auto& e : t.entries)
    if (e.key.ends_with(".js")) expected.insert(csp_sha256(*brotli_decompress(t.data(e))));
  auto hashes = ctx.files->script_hashes();
  // Without this check, two empty sets would count as equal and the test would pass with no
  // scripts at all.
  EXPECT_FALSE(hashes.empty());
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected);
}

TEST(SecurityPolicy, CompletionTouchesScriptSrcOnly) {
  const std::string base = base_policy("ostrel://asset");
  EXPECT_EQ(directive(base, "style-src"), "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(directive(base, "img-src"),
            "img-src 'self' data: blob: ostrel://asset https://cdn.modrinth.com https://media.forgecdn.net");
  EXPECT_EQ(directive(base, "connect-src"), "connect-src 'self'");
  // The whole policy is searched, so none of these may appear in any directive.
  for (const char* never : {"ipc:", "localhost", "ws:", "unsafe-eval", "*"})
    EXPECT_EQ(base.find(never), std::string::npos) << never;

  // The first page refers to a script file and has no placeholder, the second has two inline
  // scripts with one each. This separates the effect of hashes from that of nonces.
  auto files = listed_ui_files({{"/index.html", "<!doctype html><script src=/assets/index-1.js></script>", false},
                                {"/assets/index-1.js", "console.log(1)", false},
                                {"/nonce.html",
                                 "<!doctype html><script nonce=\"%OSTREL_NONCE%\">1</script><script nonce=\"%OSTREL_NONCE%\">2</script>",
                                 false}});
  const std::string hash = csp_sha256("console.log(1)");
  auto page = answer_app_request(*files, "/", base);
  EXPECT_EQ(directive(page.policy, "script-src"), "script-src 'self' " + hash);
  EXPECT_EQ(directive(page.policy, "style-src"), "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(page.bytes.find("nonce"), std::string::npos);

  // Every placeholder gets its own nonce, fresh for each answer, in script-src only.
  auto first = answer_app_request(*files, "/nonce", base), second = answer_app_request(*files, "/nonce", base);
  EXPECT_EQ(first.bytes.find(kNoncePlaceholder), std::string::npos);
  std::string script_src = directive(first.policy, "script-src");
  EXPECT_EQ(std::count(script_src.begin(), script_src.end(), 'n') > 0, true);
  size_t nonces = 0;
  // The search continues one character past each hit, so every nonce is counted once.
  for (size_t at = script_src.find("'nonce-"); at != std::string::npos; at = script_src.find("'nonce-", at + 1)) ++nonces;
  EXPECT_EQ(nonces, 2u);
  EXPECT_NE(first.policy, second.policy);
  EXPECT_EQ(directive(first.policy, "style-src"), "style-src 'self' 'unsafe-inline'");
  // A nonce in the page is one of those in the header.
  size_t at = first.bytes.find("nonce=\"") + 7;
  std::string nonce = first.bytes.substr(at, first.bytes.find('"', at) - at);
  EXPECT_NE(script_src.find("'nonce-" + nonce + "'"), std::string::npos);

  // 'self' goes first when a policy without it gains sources.
  EXPECT_EQ(add_script_sources("default-src 'none'; script-src 'none'", {"'sha256-x'"}),
            "default-src 'none'; script-src 'none' 'self' 'sha256-x'");
  // A policy without script-src gains one. From then on default-src no longer governs scripts, so
  // 'self' has to be repeated or the app's own files would be blocked.
  EXPECT_EQ(add_script_sources("default-src 'self'", {"'sha256-x'"}), "default-src 'self'; script-src 'self' 'sha256-x'");
}

TEST(FileScopeAnswers, OnlyPicturesAndVideosInsideTheScope) {
  TempDir t;
  auto game = t / "game";
  write_file(game / "icon.png", kPng);
  write_file(game / "accounts.json", "{\"accessToken\":\"secret\"}");
  write_file(game / "fake.png", "not a picture");
  // Text that starts like a BMP or an icon: two letters and any twelve bytes,
  // or the four bytes of an icon with a directory that does not fit.
  write_file(game / "notes.bmp", "BMW service log: oil changed, tyres rotated, brakes checked.\n");
  // The header announces one image, so the JSON is read as its directory entry, and the size and
  // offset that result point far outside the file.
  write_file(game / "tokens.ico", std::string("\0\0\x01\0\x01\0", 6) + "{\"accessToken\":\"secret\"}");
  write_file(game / "real.bmp", tiny_bmp());
  write_file(t / "outside.png", kPng);
  // The link lies inside the allowed folder but its target does not, and the target decides.
  std::filesystem::create_symlink(t / "outside.png", game / "link.png");
  FolderScope scope;
  ASSERT_TRUE(scope.allow_directory(game, true));
  // Encodes every byte that is not a letter or digit, slashes included, so "/tmp/a.png" becomes
  // "/%2Ftmp%2Fa%2Epng". The bytes are taken as unsigned because isalnum is undefined for negative
  // values and %02X would print more than two digits for them.
  auto enc = [](const std::filesystem::path& p) {
    std::string out = "/";
    for (unsigned char c : p.string()) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out;
  };
  // A missing file gets the same 403 as a forbidden one, so the status does not reveal which paths
  // exist.
  struct Case {
    std::filesystem::path file;
    int status;
  } cases[] = {
      {game / "icon.png", 200},
      {game / "accounts.json", 403},
      {game / "fake.png", 403},
      {game / "notes.bmp", 403},
      {game / "tokens.ico", 403},
      {game / "real.bmp", 200},
      {game / "link.png", 403},
      {game / ".." / "outside.png", 403},
      {game / "missing.png", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_asset_request(scope, enc(c.file)).status, c.status) << c.file;
  auto ok = answer_asset_request(scope, enc(game / "icon.png"));
  EXPECT_EQ(ok.mime, "image/png");
  EXPECT_EQ(ok.bytes, kPng);
}

TEST(UiFolder, ServesFilesOfTheFolderOnly) {
  TempDir t;
  write_file(t / "ui" / "index.html", "<!doctype html>");
  write_file(t / "ui" / "assets" / "a.js", "1");
  write_file(t / "secret.txt", "secret");
  // Leads out of the folder, so reading it must fail just as the path with ".." does.
  std::filesystem::create_symlink(t / "secret.txt", t / "ui" / "link.txt");
  auto files = folder_ui_files(t / "ui");
  EXPECT_EQ(files->read("/assets/a.js"), "1");
  EXPECT_FALSE(files->read("/../secret.txt"));
  EXPECT_FALSE(files->read("/link.txt"));
  // Keys start with a slash; the same name without it is not found.
  EXPECT_FALSE(files->read("assets/a.js"));
  // Only the script is hashed; the page and the link add nothing to the list.
  EXPECT_EQ(files->script_hashes(), std::vector<std::string>{csp_sha256("1")});
}
