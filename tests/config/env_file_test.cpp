/*
 * Tests the .env text parser, the upward search for a file and the loader that keeps a file's
 * values for the program. parse_env_file turns text into an ordered list of key/value pairs, or
 * nothing when any line is malformed. find_upward walks from a start folder towards the root and
 * asks a predicate about the paths it meets. load_env_file reads a named file in a folder, refuses
 * it when group or others may write it or its folder, and stores the program's own keys where
 * program_variable reads them. Those stored values are shared, so the loader tests call
 * clear_file_values before and after, and ScopedEnv restores the process environment.
 */
#include "config/env_file.hpp"

#include "config/program_variables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "config_support.hpp"
#include "support/private_file.hpp"
#include "support/temp_dir.hpp"
#include "support/under_wine.hpp"

namespace vyk::config {
namespace {

using testing::env;
using testing::ScopedEnv;
using vyk::testing::TempDir;

// Each case pairs input text with the exact ordered list expected. A repeated key keeps both
// entries in order, so the parser never picks a winner; the loader test below shows the first
// definition is the one kept.
TEST(EnvFileSyntax, AcceptedForms) {
  struct Case {
    const char* text;
    EnvDefinitions expected;
  };
  // The cases show the rules: "#" starts a comment only after whitespace ("value # comment" drops
  // it, "value#not-a-comment" and "#hash" keep it). Single quotes keep bytes literally,
  // backslash-n included. Double quotes decode \t, \n, \" and \\, leave other backslashes
  // (C:\Users) as written, and may span lines.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n\n  \t\n# only a comment\n", {}},
      {"A=1", {{"A", "1"}}},
      {"A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"  A  =  spaced value  \n", {{"A", "spaced value"}}},
      {"export A=1\nexport\tB=2", {{"A", "1"}, {"B", "2"}}},
      {"exported=1", {{"exported", "1"}}},
      {"A=", {{"A", ""}}},
      {"A= # a comment\n", {{"A", ""}}},
      {"A=value # comment", {{"A", "value"}}},
      {"A=value#not-a-comment", {{"A", "value#not-a-comment"}}},
      {"A=#hash", {{"A", "#hash"}}},
      {"A=http://127.0.0.1:9/", {{"A", "http://127.0.0.1:9/"}}},
      {"A=x=y", {{"A", "x=y"}}},
      {"A='single # kept \\n'", {{"A", "single # kept \\n"}}},
      {"A=\"tab\\tnew\\nquote\\\"back\\\\\"", {{"A", "tab\tnew\nquote\"back\\"}}},
      {"A=\"C:\\Users\\me\"", {{"A", "C:\\Users\\me"}}},
      {"A=\"two\nlines\"\nB=2", {{"A", "two\nlines"}, {"B", "2"}}},
      {"A=\"x\"  # trailing comment\r\n", {{"A", "x"}}},
      {"A=''", {{"A", ""}}},
      {"_a.b9=1", {{"_a.b9", "1"}}},
      {"A=héllo wörld", {{"A", "héllo wörld"}}},
      {"\xEF\xBB\xBF"
       "A=1",
       {{"A", "1"}}},
      {"A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
  };
  // ASSERT_TRUE ends the test at the first rejected input, before *parsed would be read from an
  // empty result; streaming c.text names that input.
  for (const auto& c : cases) {
    auto parsed = parse_env_file(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(EnvFileSyntax, AnyMalformedLineRejectsTheWholeFile) {
  // One bad line anywhere rejects the file, so its good first lines are never applied. The cases
  // include text after a closing quote, a bare export, a byte that is not UTF-8, an embedded NUL
  // (the explicit length 11 keeps the \0 and what follows it) and a lone backslash at the end of a
  // double-quoted value.
  const std::vector<std::string> cases = {
      "A=1\nnot a definition\n",
      "A=1\n=2\n",
      "A=1\n9KEY=2\n",
      "A 1\n",
      "A-B=1\n",
      "A=\"unterminated\nB=2\n",
      "A='unterminated",
      "A=\"x\" trailing\n",
      "A='x'y\n",
      "export\n",
      "A=1\nB=\xff\n",
      std::string("A=1\nB=x\0y\n", 11),
      "A=\"\\",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_env_file(text)) << text;
}

TEST(EnvFileSyntax, ArbitraryBytesNeverCrashAndOnlyYieldWellFormedKeys) {
  // A fixed seed feeds every run the same 5000 inputs, so any failure reproduces.
  std::mt19937 random(20261214);
  // The alphabet mixes the parser's special characters, multibyte and invalid bytes and a NUL;
  // subtracting 1 from sizeof drops only the array's terminating NUL, so the embedded one stays in
  // the alphabet.
  static const char kAlphabet[] = "AB_=#'\"\\ \t\r\nx\xc3\xa9\xff\0export";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    auto length = random() % 64;
    for (unsigned i = 0; i < length; ++i) {
      // Even rounds draw from the alphabet and odd rounds draw any byte, each text being 0 to 63
      // bytes long.
      text.push_back(round % 2 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()]);
    }
    auto parsed = parse_env_file(text);
    // Rejection is an allowed outcome; an accepted result must hold non-empty keys made only of
    // letters, digits, underscore and dot, and values with no NUL.
    if (!parsed) continue;
    for (const auto& [key, value] : *parsed) {
      ASSERT_FALSE(key.empty());
      ASSERT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_."),
                std::string::npos)
          << text;
      ASSERT_EQ(value.find('\0'), std::string::npos);
    }
  }
}

// Accepts every path, so the search tests see only the rules about file kind and name.
bool trust_all(const std::filesystem::path&) {
  return true;
}

TEST(EnvFileSearch, FindsTheNearestRegularFileUpward) {
  TempDir dir;
  dir.write(".env", "A=root");
  dir.write("a/.env", "A=middle");
  std::filesystem::create_directories(dir.path() / "a/b/.env");  // a folder is not a file
  // From a/b, the folder named .env there is passed over because it is not a regular file, and the
  // nearest file above, a/.env, wins over the top one.
  EXPECT_EQ(find_upward(dir.path() / "a/b", ".env", trust_all), dir.path() / "a/.env");
  EXPECT_EQ(find_upward(dir.path(), ".env", trust_all), dir.path() / ".env");
  // With no match all the way up to the root, the result is nullopt.
  EXPECT_EQ(find_upward(dir.path() / "a/b", ".env.absent-here", trust_all), std::nullopt);
}

// A file is read only when it and every folder searched on the way to it
// are the user's own: one planted by another user, or in a folder others may
// write to (a shared 1777 folder), is never read, and the search never goes
// past such a folder to a file above it.
TEST(EnvFileSearch, NothingUntrustedOnTheWayIsRead) {
  TempDir dir;
  dir.write(".env", "A=top");
  dir.write("a/b/c/.keep", "");
  const auto top = dir.path();
  const auto a = top / "a";
  const auto b = a / "b";
  const auto c = b / "c";
  struct Case {
    const char* what;
    std::vector<std::filesystem::path> untrusted;
    std::optional<std::filesystem::path> found;
  };
  // Rejecting the start folder c or a folder between it and the file ends the search with nothing.
  // Rejecting the folder above top changes nothing, because the search stops at top/.env before
  // asking about it.
  const std::vector<Case> cases = {
      {"all trusted", {}, top / ".env"},
      {"the file itself", {top / ".env"}, std::nullopt},
      {"the starting folder", {c}, std::nullopt},
      {"a folder in between", {a}, std::nullopt},
      {"a folder above the file", {top.parent_path()}, top / ".env"},
  };
  for (const auto& test : cases) {
    // The predicate rejects exactly the listed paths by whole-path equality, so find_upward must
    // ask about the same paths it builds from c.
    auto trusted = [&](const std::filesystem::path& path) {
      return std::find(test.untrusted.begin(), test.untrusted.end(), path) == test.untrusted.end();
    };
    EXPECT_EQ(find_upward(c, ".env", trusted), test.found) << test.what;
  }
  std::error_code error;
  // b/.env becomes a link to top/.env. With every path accepted the search still finds nothing, so
  // it neither follows the link nor goes on past it to the top file.
  std::filesystem::create_symlink(top / ".env", b / ".env", error);
  // Where links cannot be made, the test is skipped rather than failed.
  if (error && vyk::testing::under_wine()) GTEST_SKIP() << "wine stubs CreateSymbolicLinkW: no link to refuse";
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(find_upward(c, ".env", trust_all), std::nullopt) << "a link is never followed";
}

// The real check: a file or folder that group or others may write is refused,
// whoever owns it.
TEST(EnvFileLoad, AFileOrFolderOthersMayWriteIsNotRead) {
  ScopedEnv scoped;
  scoped.unset("VYK_PING_TARGET");
  // Runs twice: once letting others write the file, once the folder holding it.
  for (const bool shared_folder : {false, true}) {
    clear_file_values();
    TempDir dir;
    dir.write("x.env", "VYK_PING_TARGET=planted\n");
    // Owner-only permissions first, so the only write bit for others is the one let_others_write
    // adds.
    std::filesystem::permissions(dir.path() / "x.env",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto shared = shared_folder ? dir.path() : dir.path() / "x.env";
    vyk::testing::let_others_write(shared, true);
    EXPECT_FALSE(load_env_file("x.env", dir.path())) << shared;
    EXPECT_EQ(program_variable("VYK_PING_TARGET"), std::nullopt) << shared;
    vyk::testing::let_others_write(shared, false);
    // With that bit removed again the same file loads, which shows the permission alone caused the
    // refusal.
    EXPECT_TRUE(load_env_file("x.env", dir.path())) << shared;
    EXPECT_EQ(program_variable("VYK_PING_TARGET"), "planted") << shared;
  }
  clear_file_values();
}

// A file's values configure the program but never enter the process
// environment, which every child process inherits.
TEST(EnvFileLoad, KeepsValuesForTheProgramOnlyAndTheEnvironmentWins) {
  TempDir dir;
  ScopedEnv scoped;
  clear_file_values();
  // An environment value that is set but empty still counts as set and beats the file.
  scoped.set("ORVAN_BASE_URL", "from environment");
  scoped.set("VYK_ZELT_API_KEY", "");
  scoped.unset("VYK_PING_TARGET");
  dir.write("x.env", "ORVAN_BASE_URL=file\nVYK_ZELT_API_KEY=file\nVYK_PING_TARGET=file\nVYK_PING_TARGET=second\n");

  EXPECT_TRUE(load_env_file("x.env", dir.path()));

  EXPECT_EQ(program_variable("ORVAN_BASE_URL"), "from environment");
  EXPECT_EQ(program_variable("VYK_ZELT_API_KEY"), "");
  // Of the two definitions in the file, the first is kept.
  EXPECT_EQ(program_variable("VYK_PING_TARGET"), "file");
  // env reads the real process environment, where the file's value never appears.
  EXPECT_EQ(env("VYK_PING_TARGET"), std::nullopt);
  clear_file_values();
}

// Only the program's own variables are kept: a file of a hundred thousand
// other keys changes nothing.
TEST(EnvFileLoad, KeepsOnlyTheProgramsOwnVariables) {
  TempDir dir;
  ScopedEnv scoped;
  clear_file_values();
  scoped.unset("VYK_DEVTOOLS");
  scoped.unset("VYK_UPDATE_INTERVAL_SECS");
  std::string text = "VYKTEST_OTHER=x\nVYK_DEVTOOLS=\nVYK_UPDATE_INTERVAL_SECS=45\n";
  for (int i = 0; i < 100000; ++i) text += "VYKTEST_K" + std::to_string(i) + "=v\n";
  dir.write("x.env", text);
  std::size_t variables = 0;
  // Counting environ before and after the load shows that even 100000 keys add no variable to the
  // process environment.
  for (char** entry = environ; *entry != nullptr; ++entry) ++variables;

  EXPECT_TRUE(load_env_file("x.env", dir.path()));

  // An empty value in the file is kept as empty, not treated as unset.
  EXPECT_EQ(program_variable("VYK_DEVTOOLS"), "");
  EXPECT_EQ(program_variable("VYK_UPDATE_INTERVAL_SECS"), "45");
  // VYKTEST_OTHER is no program variable, so it is dropped.
  EXPECT_EQ(program_variable("VYKTEST_OTHER"), std::nullopt);
  EXPECT_EQ(program_variable("VYKTEST_K99999"), std::nullopt);
  std::size_t after = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) ++after;
  EXPECT_EQ(after, variables);
  clear_file_values();
}

TEST(EnvFileLoad, AFileThatDoesNotParseAppliesNothing) {
  TempDir dir;
  ScopedEnv scoped;
  clear_file_values();
  scoped.unset("VYK_PING_TARGET");
  dir.write("x.env", "VYK_PING_TARGET=1\nthis line is broken\n");
  // The explicit length 22 keeps the NUL and the bytes after it; the 18-byte first line is valid
  // on its own.
  dir.write("binary.env", std::string("VYK_PING_TARGET=1\n\x00\x01\xfe\xff", 22));

  EXPECT_FALSE(load_env_file("x.env", dir.path()));
  EXPECT_FALSE(load_env_file("binary.env", dir.path()));
  // Both files start with a valid line, yet the whole file is rejected, so the variable stays
  // unset.
  EXPECT_EQ(program_variable("VYK_PING_TARGET"), std::nullopt);
}

}  // namespace
}  // namespace vyk::config
