/*
 * Checks how account records are read from JSON text and written back. It covers which keys are
 * required, which take defaults, which accept null, how long the array form may be, and the exact
 * error text and position the reader gives. Most cases go through read_back. It turns a successful
 * read into its compact writing and a failure into "error: " plus the message, so one string
 * comparison covers both outcomes. Later tests cover the optional-record readers, bad bytes, and
 * the pretty and compact writers.
 */
#include <gtest/gtest.h>

#include <string>

#include "read_back.hpp"
#include "records/account_records.hpp"

namespace vyk::records {
namespace {

using testing::read_back;
using testing::ReadCase;

// This is the compact writing of a user read from an id alone. Every optional key still appears as
// null, and the two totals take their defaults. Earnings are written as 0.0 because that field is
// a float.
constexpr const char* kBareUser =
    R"j({"id":"u","email":null,"display_name":null,"affiliate_code":null,"affiliate_tier":null,)j"
    R"j("total_referrals":0,"total_earnings":0.0})j";

// Integers are accepted for float fields, so 12 is written back as 12.0. Range and sign are
// checked: 4294967296, one past the largest u32, and -5 for the u64 created_at are both invalid
// values. 5.5 and even 3.0 are an invalid type for integer fields, so a float with no fraction is
// still refused. In the array form a PersistedSession needs all four elements, because origin may
// be left out only by key, and Reply needs both of its elements.
TEST(AccountRecords, ReadingTable) {
  // Array input is read by position, so `["u"]` gives the same user as `{"id":"u"}`, but `[]` and
  // an eight-element array are refused at the closing bracket. An escaped key that reads as `id`
  // matches it, while `ID` and `extra` are skipped with their nested values. Errors point at
  // different places: a repeated key fails at the colon after the second `id` (column 15), a wrong
  // type at the last character of the value (column 7), and a missing field at the closing brace
  // (column 15).
  const ReadCase cases[] = {
      // OrvanUser: only `id` is required; totals default to 0 but refuse null.
      {read_back<OrvanUser>, R"j({"id":"u"})j", kBareUser},
      {read_back<OrvanUser>, R"j(["u"])j", kBareUser},
      {read_back<OrvanUser>, R"j({"id":"u","email":null})j", kBareUser},
      {read_back<OrvanUser>, R"j({"id":"u","total_earnings":12})j",
       R"j({"id":"u","email":null,"display_name":null,"affiliate_code":null,"affiliate_tier":null,)j"
       R"j("total_referrals":0,"total_earnings":12.0})j"},
      {read_back<OrvanUser>, R"j({"\u0069d":"u","ID":"x","extra":[1,{"a":null}]})j", kBareUser},
      {read_back<OrvanUser>, R"j({"id":"u","id":"v"})j", "error: duplicate field `id` at line 1 column 15"},
      {read_back<OrvanUser>, R"j({"id":7})j", "error: invalid type: integer `7`, expected a string at line 1 column 7"},
      {read_back<OrvanUser>, R"j({"email":"a@b"})j", "error: missing field `id` at line 1 column 15"},
      {read_back<OrvanUser>, R"j({"id":"u","total_referrals":null})j",
       "error: invalid type: null, expected u32 at line 1 column 32"},
      {read_back<OrvanUser>, R"j({"id":"u","total_earnings":null})j",
       "error: invalid type: null, expected f64 at line 1 column 31"},
      {read_back<OrvanUser>, "[]",
       "error: invalid length 0, expected struct OrvanUser with 7 elements at line 1 column 2"},
      {read_back<OrvanUser>, R"j(["u",null,null,null,null,0,0,0])j",
       "error: invalid length 8, expected struct OrvanUser with 7 elements at line 1 column 31"},
      {read_back<OrvanUser>, "true",
       "error: invalid type: boolean `true`, expected struct OrvanUser at line 1 column 4"},
      // SessionResponse: `user` absent or null is none; the array form holds it.
      {read_back<SessionResponse>, "{}", R"j({"user":null})j"},
      {read_back<SessionResponse>, R"j({"user":null})j", R"j({"user":null})j"},
      {read_back<SessionResponse>, "[null]", R"j({"user":null})j"},
      {read_back<SessionResponse>, "[]",
       "error: invalid length 0, expected struct SessionResponse with 1 element at line 1 column 2"},
      {read_back<SessionResponse>, R"j({"user":{"id":"u","total_referrals":4294967296}})j",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 46"},
      // PersistedSession: `cookies` and `created_at` are required; a file of
      // an earlier version names no origin.
      {read_back<PersistedSession>, R"j({"cookies":"sid=1","created_at":5})j",
       R"j({"cookies":"sid=1","user":null,"created_at":5,"origin":null})j"},
      {read_back<PersistedSession>, R"j({"cookies":"sid=1","created_at":5,"origin":"http://127.0.0.1:80"})j",
       R"j({"cookies":"sid=1","user":null,"created_at":5,"origin":"http://127.0.0.1:80"})j"},
      {read_back<PersistedSession>, R"j({"created_at":5})j", "error: missing field `cookies` at line 1 column 16"},
      {read_back<PersistedSession>, R"j({"cookies":""})j", "error: missing field `created_at` at line 1 column 14"},
      {read_back<PersistedSession>, R"j({"cookies":"","created_at":-5})j",
       "error: invalid value: integer `-5`, expected u64 at line 1 column 29"},
      {read_back<PersistedSession>, R"j({"cookies":"","created_at":5.5})j",
       "error: invalid type: floating point `5.5`, expected u64 at line 1 column 30"},
      {read_back<PersistedSession>, R"j({"cookies":"","user":{"id":"u","total_referrals":3.0},"created_at":1})j",
       "error: invalid type: floating point `3.0`, expected u32 at line 1 column 52"},
      {read_back<PersistedSession>, R"j({"cookies":"","user":{"id":"u","total_referrals":-1},"created_at":1})j",
       "error: invalid value: integer `-1`, expected u32 at line 1 column 51"},
      {read_back<PersistedSession>, R"j(["c",null,1])j",
       "error: invalid length 3, expected struct PersistedSession with 4 elements at line 1 column 12"},
      {read_back<PersistedSession>, R"j(["c",null,1,null])j",
       R"j({"cookies":"c","user":null,"created_at":1,"origin":null})j"},
      // Reply.
      {read_back<Reply>, "{}", R"j({"url":null,"error":null})j"},
      {read_back<Reply>, R"j({"url":5})j", "error: invalid type: integer `5`, expected a string at line 1 column 8"},
      {read_back<Reply>, R"j(["https://pay.example/x"])j",
       "error: invalid length 1, expected struct Reply with 2 elements at line 1 column 25"},
  };
  // Each row's input is added to the failure message, so a failed expectation names the row that
  // broke.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

TEST(AccountRecords, NamedReadersKeepTheRecordRules) {
  // Spaces around the value are allowed. A bare null read as an optional record succeeds and holds
  // no user; it is not an error.
  auto none = json::from_json<std::optional<OrvanUser>>(" null ");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());
  // A present object fills the optional, and the keys left out take their usual defaults.
  auto some = json::from_json<std::optional<OrvanUser>>(R"j({"id":"u","display_name":"Ana"})j");
  ASSERT_TRUE(some) << some.error().message();
  EXPECT_EQ((*some)->display_name, "Ana");

  // A user nested in the session response follows the same rules, and the integer 2 lands in the
  // unsigned total_referrals.
  auto me = json::from_json<SessionResponse>(R"j({"user":{"id":"u","email":"a@b","total_referrals":2}})j");
  ASSERT_TRUE(me) << me.error().message();
  EXPECT_EQ(me->user->email, "a@b");
  EXPECT_EQ(me->user->total_referrals, 2u);

  // Anything other than whitespace after the first complete value is refused. Column 12 is the
  // brace that opens the second object, after the space at column 11. Empty input fails at column
  // 0, before any character is read.
  EXPECT_EQ(json::from_json<OrvanUser>(R"j({"id":"u"} {})j").error().message(),
            "trailing characters at line 1 column 12");
  EXPECT_EQ(json::from_json<PersistedSession>("").error().message(), "EOF while parsing a value at line 1 column 0");
}

TEST(AccountRecords, CheckoutReplyIsReadFromBytes) {
  // The unknown key `x` is skipped, and a null error gives an empty optional, not a string.
  auto reply = json::from_json<Reply>(R"j({"url":"https://pay.example/c?id=1","error":null,"x":1})j");
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->url, "https://pay.example/c?id=1");
  EXPECT_FALSE(reply->error.has_value());

  // Bytes that are not UTF-8 are a reading error, inside a string or not.
  const std::string bad_in_string = "{\"error\":\"caf\xE9\"}";
  // Only the presence of a position in the message is checked, so the wording of the reason is
  // left open.
  auto bad = json::from_json<Reply>(bad_in_string);
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.error().message().find(" at line 1 column "), std::string::npos) << bad.error().message();
  // This time the bad byte comes after a complete, valid object, so the reader must still look at
  // what follows the value.
  const std::string bad_outside = "{\"url\":null}\xFF";
  EXPECT_FALSE(json::from_json<Reply>(bad_outside));
}

TEST(AccountRecords, SessionFileIsPrettyWithUserOneLevelDeeper) {
  // Built from three values, so origin stays empty and is written as null. The quotes inside the
  // cookie text get a backslash in the output.
  PersistedSession signed_out{"sid=abc; theme=\"dark\"", std::nullopt, 1700000000};
  // Pretty output uses two-space indentation, a space after each colon, one key per line and no
  // newline after the last brace.
  EXPECT_EQ(json::to_pretty(signed_out),
            "{\n"
            "  \"cookies\": \"sid=abc; theme=\\\"dark\\\"\",\n"
            "  \"user\": null,\n"
            "  \"created_at\": 1700000000,\n"
            "  \"origin\": null\n"
            "}");

  PersistedSession signed_in{"sid=abc", OrvanUser{"u1", "a@b.c", "Ana", "ANA1", std::nullopt, 3, 12.5}, 17,
                             "https://orvan.example:443"};
  const std::string text = json::to_pretty(signed_in);
  // The nested user opens on its key's line, and its members sit four spaces in.
  EXPECT_EQ(text,
            "{\n"
            "  \"cookies\": \"sid=abc\",\n"
            "  \"user\": {\n"
            "    \"id\": \"u1\",\n"
            "    \"email\": \"a@b.c\",\n"
            "    \"display_name\": \"Ana\",\n"
            "    \"affiliate_code\": \"ANA1\",\n"
            "    \"affiliate_tier\": null,\n"
            "    \"total_referrals\": 3,\n"
            "    \"total_earnings\": 12.5\n"
            "  },\n"
            "  \"created_at\": 17,\n"
            "  \"origin\": \"https://orvan.example:443\"\n"
            "}");
  // Reading the pretty text and writing it again must give it back byte for byte, so the pretty
  // writer's output can be read by the same declarations.
  auto back = json::from_json<PersistedSession>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(json::to_pretty(*back), text);
}

TEST(AccountRecords, LoginBodyIsCompactWithEscapes) {
  // Compact output has no spaces, and the quote, backslash and newline in the password become
  // two-character JSON escapes.
  EXPECT_EQ(json::to_compact(LoginRequest{"ana@example.org", "pa\"ss\\word\n"}),
            R"j({"email":"ana@example.org","password":"pa\"ss\\word\n"})j");
}

}  // namespace
}  // namespace vyk::records
