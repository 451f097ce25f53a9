// What the page may call of the shell's own operations, fixed at build time.
//
// The page names a shell operation "plugin:{component}|{operation}". Exactly
// the operations of the default sets of the core components, of launch at
// login and of the URL opener are granted, to the window "main" showing a
// page of the app's own origin; everything else with the prefix is refused.
// A name without the prefix is one of the program's own commands and is not
// looked up here. All functions are pure and thread-safe.
#pragma once

#include <span>
#include <string_view>

namespace vyk::bridge {

inline constexpr std::string_view kShellOperationPrefix = "plugin:";
inline constexpr std::string_view kMainWindowLabel = "main";

bool is_shell_operation(std::string_view name);

// The granted operation names, "plugin:{component}|{operation}", sorted.
std::span<const std::string_view> granted_operations();

// True when the operation is granted to the calling window and page.
bool is_operation_allowed(std::string_view name, std::string_view window_label, bool local_page);

// The URL opener's scope: the address matches one of "mailto:*", "tel:*",
// "http://*" or "https://*" ("*" is any run of characters, the rest compared
// exactly).
bool is_url_in_opener_scope(std::string_view url);

// Matches `text` against a pattern in which "*" stands for any run of
// characters.
bool matches_glob(std::string_view pattern, std::string_view text);

}  // namespace vyk::bridge
