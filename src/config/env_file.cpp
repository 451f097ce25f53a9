/*
 * Reads environment files into the program's own variables. find_upward walks from a start folder
 * toward the root looking for a trusted regular file, and load_env_file reads it with a size cap.
 * parse_env_file turns the text into ordered key/value pairs in one forward pass, failing as a
 * whole on any bad line. Only names that is_program_variable knows are handed to set_file_value.
 */
#include "config/env_file.hpp"

#include <system_error>

#include "config/program_variables.hpp"
#include "json/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_path.hpp"

namespace vyk::config {
namespace {

namespace fs = std::filesystem;

// The read limit handed to read_file: 16 << 20 = 16,777,216 bytes.
constexpr std::size_t kMaxEnvFileBytes = 16u << 20;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_key_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_key_char(char c) {
  return is_key_start(c) || (c >= '0' && c <= '9') || c == '.';
}

// A cursor over the file's text; every read is bounds-checked.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Blank lines and comment lines are skipped, and one failing definition discards all those found
  // so far; duplicate keys are all kept, in file order.
  std::optional<EnvDefinitions> parse() {
    EnvDefinitions definitions;
    while (!at_end()) {
      skip_blanks();
      if (at_end()) break;
      if (at_line_end()) {
        skip_line_end();
        continue;
      }
      if (peek() == '#') {
        skip_comment();
        skip_line_end();
        continue;
      }
      auto definition = parse_definition();
      if (!definition) return std::nullopt;
      definitions.push_back(std::move(*definition));
    }
    return definitions;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // Only LF or CRLF ends a line; a lone CR is an ordinary character.
  bool at_line_end() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  void skip_line_end() { pos_ += peek() == '\r' ? 2 : 1; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++pos_;
  }
  void skip_comment() {
    while (!at_end() && !at_line_end()) ++pos_;
  }

  std::optional<std::pair<std::string, std::string>> parse_definition() {
    // "export" counts as a prefix only when a blank follows it, so "export=1" defines a key named
    // export.
    if (text_.substr(pos_).starts_with("export") && is_blank(peek(6))) {
      pos_ += 6;
      skip_blanks();
    }
    std::size_t key_start = pos_;
    if (!is_key_start(peek())) return std::nullopt;
    while (!at_end() && is_key_char(peek())) ++pos_;
    std::string key(text_.substr(key_start, pos_ - key_start));
    skip_blanks();
    if (peek() != '=') return std::nullopt;
    ++pos_;
    skip_blanks();
    std::optional<std::string> value;
    if (peek() == '\'') {
      value = single_quoted();
    } else if (peek() == '"') {
      value = double_quoted();
    } else {
      // The unquoted reader consumes its own comment and line end, so the checks below apply only
      // to quoted values.
      return std::pair{std::move(key), unquoted()};
    }
    if (!value) return std::nullopt;
    skip_blanks();
    if (peek() == '#') skip_comment();
    if (at_end()) return std::pair{std::move(key), std::move(*value)};
    if (!at_line_end()) return std::nullopt;
    skip_line_end();
    return std::pair{std::move(key), std::move(*value)};
  }

  // Up to the line end; a "#" after a blank starts a comment. The blanks
  // after "=" were skipped already, so "KEY= #x" is an empty value.
  std::string unquoted() {
    std::size_t start = pos_;
    // Seeded from the character before the value, so a "#" right after "=" belongs to the value:
    // "KEY=#x" gives "#x", and "KEY=a#b" gives "a#b".
    bool after_blank = pos_ > 0 && is_blank(text_[pos_ - 1]);
    std::size_t end = start;
    while (!at_end() && !at_line_end()) {
      char c = peek();
      if (c == '#' && after_blank) break;
      after_blank = is_blank(c);
      ++pos_;
      end = pos_;
    }
    skip_comment();
    if (!at_end()) skip_line_end();
    std::string_view value = text_.substr(start, end - start);
    while (!value.empty() && (is_blank(value.back()) || value.back() == '\r')) value.remove_suffix(1);
    return std::string(value);
  }

  std::optional<std::string> single_quoted() {
    ++pos_;
    // The closing quote is searched across lines, so a value may span them; with no closing quote
    // the file fails.
    std::size_t close = text_.find('\'', pos_);
    if (close == std::string_view::npos) return std::nullopt;
    std::string value(text_.substr(pos_, close - pos_));
    pos_ = close + 1;
    return value;
  }

  std::optional<std::string> double_quoted() {
    ++pos_;
    std::string value;
    while (!at_end()) {
      char c = peek();
      ++pos_;
      if (c == '"') return value;
      if (c != '\\' || at_end()) {
        value.push_back(c);
        continue;
      }
      char escaped = peek();
      ++pos_;
      switch (escaped) {
        case 'n': value.push_back('\n'); break;
        case 'r': value.push_back('\r'); break;
        case 't': value.push_back('\t'); break;
        case '"': value.push_back('"'); break;
        case '\\': value.push_back('\\'); break;
        // Unknown escapes keep both bytes, so \q stays \q.
        default: value.push_back('\\'); value.push_back(escaped);
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<EnvDefinitions> parse_env_file(std::string_view text) {
  if (!json::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return Parser(text).parse();
}

std::optional<fs::path> find_upward(const fs::path& start, std::string_view name, const PathCheck& trusted) {
  fs::path folder = start;
  for (;;) {
    // Each folder is checked before its entry, so an untrusted folder ends the search even when a
    // file exists higher up.
    if (!trusted(folder)) return std::nullopt;
    fs::path candidate = folder / name;
    std::error_code error;
    // symlink_status looks at the entry itself, so a link is seen as a link and is never followed.
    const fs::file_status status = fs::symlink_status(candidate, error);
    if (!error) {
      if (fs::is_regular_file(status)) return trusted(candidate) ? std::optional(candidate) : std::nullopt;
      if (fs::is_symlink(status)) return std::nullopt;
    } else if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
      return std::nullopt;
    }
    fs::path parent = folder.parent_path();
    // Stops at the root, where the parent equals the folder, or at the top of a relative path:
    // from "a/b" it tries "a/b", then "a", then stops.
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = parent;
  }
}

bool is_program_variable(std::string_view name) {
  static constexpr std::string_view kNames[] = {"ORVAN_BASE_URL", "VYK_ZELT_API_KEY", "VYK_UPDATE_INTERVAL_SECS",
                                                "VYK_DEVTOOLS",   "VYK_PING_TARGET",  "VYK_LOG",
                                                "NO_COLOR"};
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

bool load_env_file(std::string_view name, const fs::path& start) {
  auto path = find_upward(start, name, platform::is_private_to_user);
  if (!path) return false;
  auto file = platform::read_file(*path, kMaxEnvFileBytes);
  if (!file.ok()) return false;
  auto definitions = parse_env_file(file.content);
  if (!definitions) return false;
  for (const auto& [key, value] : *definitions) {
    // Unknown names are dropped here and never passed on.
    if (is_program_variable(key)) set_file_value(key, value);
  }
  return true;
}

void load_env_files() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  if (error) return;
  // .env.local goes first, so where both files define a key, its value is the one kept.
  load_env_file(".env.local", here);
  load_env_file(".env", here);
}

}  // namespace vyk::config
