// Serving the page from a brotli-packed table: the fallbacks, the content
// type of the entry that answered, and corrupt entries.
#include "manifest/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace vyk::manifest {
namespace {

// A table built in the test, as the build tool packs it.
class PackedTable {
 public:
  // Compresses plain at quality 9 into a buffer sized by the encoder's worst-case bound. The
  // encoder writes the real compressed length back through size, which the resize below then
  // applies.
  void add(std::string key, const std::string& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    std::string packed(size, '\0');
    BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    keys_.push_back(std::move(key));
    bytes_.push_back(std::move(packed));
    // The entry points into strings held by the deques. Pushing at the back of a deque leaves
    // existing elements in place, so entries made earlier keep pointing at live bytes as more are
    // added.
    entries_.push_back(AssetEntry{keys_.back(), reinterpret_cast<const unsigned char*>(bytes_.back().data()),
                                  bytes_.back().size(), plain.size()});
  }
  // Flips bits in the middle byte of that entry's packed data in place. The entry keeps its
  // pointer and sizes but now refers to damaged bytes.
  void corrupt(std::size_t index) { bytes_[index][bytes_[index].size() / 2] ^= 0x5A; }
  // The returned entries point at bytes this object owns, so they are usable only while this
  // PackedTable lives and shows any later corruption.
  AssetTable table() const { return entries_; }

 private:
  std::deque<std::string> keys_;
  std::deque<std::string> bytes_;
  std::vector<AssetEntry> entries_;
};

const std::string kIndex = "<!doctype html><div id=root></div>";
const std::string kScript(5000, 'j');

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packed.add("/assets/index-DQwlul4A.js", kScript);
    packed.add("/assets/index-B2pQ5bV4.css", ":root{--vyk-surface:#000}");
    packed.add("/index.html", kIndex);
    packed.add("/vite.svg", "<svg/>");
    packed.add("/docs/index.html", "docs");
  }
  PackedTable packed;
};

TEST_F(AssetsTest, ServesByPathWithTheFallbacks) {
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // A path without a leading slash, with a query string, or naming a directory or a page without
  // .html finds its entry. Any path with no entry, even one ending in .js, is answered by
  // /index.html, and the type comes from that entry.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/nope", "/index.html", "text/html"},
      {"/nope.js", "/index.html", "text/html"},  // the type follows the entry that answered
      {"/assets/index-DQwlul4A", "/index.html", "text/html"},
      {"/assets/index-DQwlul4A.js", "/assets/index-DQwlul4A.js", "text/javascript"},
      {"assets/index-B2pQ5bV4.css", "/assets/index-B2pQ5bV4.css", "text/css"},
      {"/vite.svg?x=1", "/vite.svg", "image/svg+xml"},
      {"/?preview=settings", "/index.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto served = serve_asset(packed.table(), c.path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->content_type, c.type);
  }
  // The served body is the decompressed text, here all 5000 bytes of the script.
  EXPECT_EQ(serve_asset(packed.table(), "/assets/index-DQwlul4A.js")->body, kScript);
}

TEST_F(AssetsTest, ACorruptEntryCountsAsAbsent) {
  // With entry 0 corrupt its lookup fails, so serving that path falls back to the index page. Once
  // the index entry, index 2, is corrupt as well, a missing path gets nothing at all. Untouched
  // entries still decode.
  packed.corrupt(0);
  EXPECT_EQ(lookup_asset(packed.table(), "/assets/index-DQwlul4A.js"), std::nullopt);
  EXPECT_EQ(serve_asset(packed.table(), "/assets/index-DQwlul4A.js")->key, "/index.html");
  packed.corrupt(2);
  EXPECT_EQ(serve_asset(packed.table(), "/nope"), std::nullopt);
  EXPECT_EQ(lookup_asset(packed.table(), "/vite.svg"), "<svg/>");
}

}  // namespace
}  // namespace vyk::manifest
