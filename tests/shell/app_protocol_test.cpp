#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "shell/app_protocol.h"
#include "shell/context.h"

using namespace ostrel::shell;
using ostrel::EmbeddedFile;

namespace {

std::string brotli(const std::string& in) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

}  // namespace

TEST(AppProtocol, FindsFilesWithFallbacksToThePage) {
  static const std::string page = brotli("<!doctype html>page"), docs = brotli("docs"), blank = brotli("with blank"),
                           broken = "not brotli";
  std::vector<EmbeddedFile> files = {
      {"/index.html", "text/html", page, true},
      {"/guide/index.html", "text/html", docs, true},
      {"/assets/a b.css", "text/css", blank, true},
      {"/assets/broken.js", "text/javascript", broken, true},
  };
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
    auto s = serve_app_file(files, c.path);
    ASSERT_TRUE(s) << c.path;
    EXPECT_EQ(s->key, c.key) << c.path;
  }
  auto css = serve_app_file(files, "/assets/a%20b.css");
  EXPECT_EQ(css->bytes, "with blank");
  EXPECT_EQ(css->mime, "text/css");

  files.erase(files.begin());
  EXPECT_FALSE(serve_app_file(files, "/nothing"));
}

TEST(AppProtocol, ParsesAddressesOfBothHosts) {
  auto app = parse_scheme_uri("ostrel://app/index.html?selftest=1#top");
  EXPECT_EQ(app.host, SchemeRequest::Host::App);
  EXPECT_EQ(app.path, "/index.html");
  auto asset = parse_scheme_uri("ostrel://asset/%2Fhome%2Fu%2Fa%20b.png");
  EXPECT_EQ(asset.host, SchemeRequest::Host::Asset);
  EXPECT_EQ(asset_request_path(asset.path), "/home/u/a b.png");
  EXPECT_EQ(parse_scheme_uri("ostrel://elsewhere/x").host, SchemeRequest::Host::Other);
  EXPECT_EQ(parse_scheme_uri("https://app/x").host, SchemeRequest::Host::Other);

  EXPECT_FALSE(asset_request_path("/relative%2Fpath.png"));
  EXPECT_FALSE(asset_request_path("/%2Fhome%2Fa%00.png"));
  EXPECT_EQ(percent_decode("100%-%zz%4"), "100%-%zz%4");
}

TEST(AppProtocol, MediaTypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},           {"/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/a.CSS", "text/css"},                 {"/img/x.svg", "image/svg+xml"},
      {"/img/x.png", "image/png"},            {"/img/x.webp", "image/webp"},
      {"/f.woff2", "application/font-woff"},  {"/sfx/click.webm", "video/webm"},
      {"/d.json", "application/json"},        {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/noext", "application/octet-stream"}, {"/dir.v2/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for_path(c.path), c.mime) << c.path;
}

TEST(EmbeddedFiles, TheBuiltTableHoldsThePage) {
  auto ctx = generate_context();
  ASSERT_FALSE(ctx.files.empty());
  auto page = serve_app_file(ctx.files, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_NE(page->bytes.find("<title>Ostrel Vizovide</title>"), std::string::npos);
  for (const auto& f : ctx.files) {
    EXPECT_TRUE(f.brotli) << f.path;
    EXPECT_TRUE(brotli_decompress(f.data)) << f.path;
  }
}
