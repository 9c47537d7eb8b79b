/*
 * Covers what is needed to serve embedded page files: choosing a content type from the path,
 * finding a file for a request, inflating its stored bytes and listing the script sources of a
 * document. The table tests share a fixture that compresses small texts with zlib and records each
 * one's original size, so lookups and inflation run on known data. Damaged copies of the same data
 * check the error path.
 */
#include "shell/page_assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace pondrel {
namespace {

TEST(PageContentType, MapsEveryKindOfBuildOutput) {
  struct Case {
    std::string_view path;
    std::string_view type;
    std::string_view http_type;
  };
  // The type hangs on the extension of the last path segment, in any case. The dot in /v1.2/
  // therefore doesn't count, and a name that ends in a dot has no extension; both fall back to
  // application/octet-stream. The charset is added for SVG and JSON as well as for text types, but
  // not for PNG images, fonts or the fallback.
  const Case cases[] = {
      {"/index.html", "text/html", "text/html; charset=utf-8"},
      {"/assets/index-DJYSFpOX.js", "text/javascript", "text/javascript; charset=utf-8"},
      {"/assets/index-DbW-cfiV.css", "text/css", "text/css; charset=utf-8"},
      {"/logo.png", "image/png", "image/png"},
      {"/LOGO.PNG", "image/png", "image/png"},
      {"/assets/font-x.woff2", "font/woff2", "font/woff2"},
      {"/icon.svg", "image/svg+xml", "image/svg+xml; charset=utf-8"},
      {"/assets/index.js.map", "application/json", "application/json; charset=utf-8"},
      {"/README", "application/octet-stream", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream", "application/octet-stream"},
      {"/archive.tar.xz", "application/octet-stream", "application/octet-stream"},
      {"/index.html.", "application/octet-stream", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(page_content_type(c.path), c.type);
    EXPECT_EQ(page_content_type_with_charset(c.path), c.http_type);
  }
}

// Inside this namespace the name hides zlib's own deflate().
std::vector<unsigned char> deflate(const std::string& text) {
  // Goes in as the room available, the worst case for this length, and comes back from compress2
  // as the bytes written; without the resize below the data would end in padding.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<unsigned char> out(size);
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), Z_BEST_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

class PageAssetTable : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the texts must stay above their
  // packed forms, and those above the table that uses them.
  const std::string document = "<!doctype html><div id=\"app\"></div>";
  const std::string script = "console.log('pondrel');";
  const std::vector<unsigned char> packed_document = deflate(document);
  const std::vector<unsigned char> packed_script = deflate(script);
  const std::vector<unsigned char> packed_empty = deflate("");
  const std::vector<PageAsset> assets = {
      {"/index.html", packed_document, document.size()},
      {"/assets/index-abc.js", packed_script, script.size()},
      {"/empty.txt", packed_empty, 0},
  };
};

TEST_F(PageAssetTable, FindsOnlyExactPaths) {
  struct Case {
    std::string_view request;
    const char* found;  // null: 404
  };
  // Only an empty path and "/" stand for the index page. Anything else must match a stored path
  // byte for byte: no case folding, no resolving of "..", no merging of slashes, and no adding of
  // a missing first slash.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/INDEX.HTML", nullptr},
      {"/index.html/", nullptr},
      {"/assets/../index.html", nullptr},
      {"//index.html", nullptr},
      {"/assets/", nullptr},
      {"/logo.png", nullptr},
      {"index.html", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request));
    const PageAsset* asset = find_page_asset(assets, page_asset_path(c.request));
    if (c.found == nullptr) {
      EXPECT_EQ(asset, nullptr);
    } else {
      ASSERT_NE(asset, nullptr);
      EXPECT_EQ(asset->path, c.found);
    }
  }
}

TEST_F(PageAssetTable, InflatesStoredFiles) {
  EXPECT_EQ(inflate_page_asset(assets[0]), document);
  EXPECT_EQ(inflate_page_asset(assets[1]), script);
  // An empty file is a success holding an empty string, not an error.
  EXPECT_EQ(inflate_page_asset(assets[2]), "");
}

TEST_F(PageAssetTable, DamagedDataIsAnErrorNotACrash) {
  // A zlib stream ends in a four-byte checksum, so cutting six bytes also takes the last two bytes
  // of compressed data.
  const std::vector<unsigned char> truncated(packed_script.begin(), packed_script.end() - 6);
  std::vector<unsigned char> garbage = packed_script;
  // Flipping every bit guarantees that the byte really changes.
  garbage[garbage.size() / 2] ^= 0xff;
  // The last two entries hold intact data with a wrong size: the script is 23 bytes long, and 24
  // and 22 are claimed. Too much output has to be noticed as well as too little.
  const PageAsset damaged[] = {
      {"/assets/index-abc.js", truncated, script.size()},
      {"/assets/index-abc.js", garbage, script.size()},
      {"/assets/index-abc.js", packed_script, script.size() + 1},  // size disagrees
      {"/assets/index-abc.js", packed_script, script.size() - 1},
  };
  for (const PageAsset& asset : damaged) {
    auto inflated = inflate_page_asset(asset);
    ASSERT_FALSE(inflated.has_value());
    // All kinds of damage give the same message, which names the file but not the cause.
    EXPECT_EQ(inflated.error(), "the embedded file /assets/index-abc.js is damaged");
  }
}

// pondrel-serve's policy lets the document's own inline script run, and no other.
TEST(PageInlineScripts, EachInlineScriptGetsItsHashAndScriptsWithASourceNone) {
  struct Case {
    const char* what;
    std::string_view document;
    std::string_view sources;
  };
  // The hash covers just the text between the tags, so console.log(1) gives the same value with or
  // without a type attribute. Repeats are kept, one source per element, separated by a space. An
  // escaped <\/script> doesn't end the element, and a script that is never closed contributes
  // nothing.
  const Case cases[] = {
      {"one module script", R"(<head><script type="module">console.log(1)</script></head>)",
       "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='"},
      {"an escaped end tag inside",
       R"(<script>let a = "<\/script>";</script><script src="/x.js"></script>)",
       "'sha256-tghBQdzL/tzHKpKDvmcPpCxlazaWfr0a3FmUBbNFNeQ='"},
      {"two", "<script>console.log(1)</script><p></p><script>console.log(1)</script>",
       "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M=' "
       "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='"},
      {"a source only", R"(<script type="module" src="/assets/index.js"></script>)", ""},
      {"an element never closed", "<script>console.log(1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(inline_script_sources(c.document), c.sources);
  }
}

}  // namespace
}  // namespace pondrel
