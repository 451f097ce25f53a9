// Launch at login through an XDG autostart entry: the Exec quoting, the
// entry's text, and enabling, checking and removing it on disk.
#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/atomic_file.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

// Arguments are wrapped in double quotes. Inside them, `"`, `$`, backtick and backslash gain a
// backslash that is then doubled, and `%` is doubled. A newline or tab cannot be quoted, which
// yields `nullopt` rather than an entry line.
TEST(XdgAutostart, QuotesExecArguments) {
  struct Case {
    const char* argument;
    std::optional<std::string> quoted;
  };
  const Case cases[] = {
      {"/usr/bin/vyk-zelt", R"("/usr/bin/vyk-zelt")"},
      {"/opt/My Apps/vyk", R"("/opt/My Apps/vyk")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$HOME`x`", R"("/a\\$HOME\\`x\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%", R"("/100%%")"},
      {"--minimised", R"("--minimised")"},
      {"/a\nExec=evil", std::nullopt},
      {"/a\tb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.quoted) << c.argument;
}

// Entry text is refused when the program path is empty or an argument cannot be quoted. Hidden
// detection allows spaces around `=` but looks only inside the `[Desktop Entry]` group. An
// autostart folder comes from an absolute config folder, otherwise from home plus `.config`,
// otherwise none.
TEST(XdgAutostart, EntryTextAndHiddenEntries) {
  EXPECT_EQ(autostart_entry_text("VYK ZELT", "example.vykzelt.app", "/opt/vyk zelt/vyk-zelt", {"--minimised"}),
            "[Desktop Entry]\nType=Application\nName=VYK ZELT\nExec=\"/opt/vyk zelt/vyk-zelt\" \"--minimised\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\nStartupWMClass=example.vykzelt.app\n");
  EXPECT_EQ(autostart_entry_text("VYK ZELT", "a", "", {"--minimised"}), std::nullopt);
  EXPECT_EQ(autostart_entry_text("VYK ZELT", "a", "/x", {"a\nb"}), std::nullopt);
  EXPECT_TRUE(entry_is_hidden("[Desktop Entry]\nName=x\nHidden = true\n"));
  EXPECT_FALSE(entry_is_hidden("[Desktop Entry]\nHidden=false\n"));
  EXPECT_FALSE(entry_is_hidden("[Desktop Entry]\nName=x\n[Other]\nHidden=true\n"));
  EXPECT_EQ(autostart_dir_from("/cfg", "/home/u"), std::filesystem::path("/cfg/autostart"));
  EXPECT_EQ(autostart_dir_from("relative", "/home/u"), std::filesystem::path("/home/u/.config/autostart"));
  EXPECT_EQ(autostart_dir_from(std::nullopt, std::nullopt), std::nullopt);
}

TEST(XdgAutostart, EnableCheckDisableOnDisk) {
  testing::TempDir folder;
  const auto entry = folder.path() / "config" / "autostart" / "example.vykzelt.app.desktop";
  // The entry's folders do not exist yet, so `enable` must create them.
  XdgAutostart autostart(entry, "/usr/bin/vyk-zelt", {"--minimised"});

  EXPECT_EQ(testing::value_of(autostart.is_enabled()), false);
  EXPECT_TRUE(autostart.disable().ok());  // nothing to remove is fine
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(testing::value_of(autostart.is_enabled()), true);
  auto text = platform::read_file(entry);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text.content.find("Exec=\"/usr/bin/vyk-zelt\" \"--minimised\"\n"), std::string::npos);

  // The entry is replaced by a hidden one. It then reads as disabled, and `enable` rewrites it in
  // full.
  std::ofstream(entry) << "[Desktop Entry]\nHidden=true\n";  // switched off in the desktop's settings
  EXPECT_EQ(testing::value_of(autostart.is_enabled()), false);
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(testing::value_of(autostart.is_enabled()), true);

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));

  if (::geteuid() != 0) {  // root ignores folder permissions
    ::chmod(entry.parent_path().c_str(), 0500);
    auto enabled = autostart.enable();
    ASSERT_FALSE(enabled.ok());
    EXPECT_TRUE(enabled.error().message().starts_with("write tmp: ")) << enabled.error().message();
  }
}

}  // namespace
}  // namespace vyk::platform
