// The commands the page calls, declared once: each command's name, the name
// of the page's function that calls it, its arguments and the type of its
// answer, in the page's TypeScript terms. The page's calls
// (ui/src/lib/commands.gen.ts) are generated from this table, and a test
// holds it to the commands the program registers. Pure data.
#pragma once

#include <array>
#include <string_view>

namespace vyk::commands {

struct PageArgument {
  std::string_view name;     // the argument's key
  std::string_view ts_type;  // its type on the page
};

struct PageCommand {
  std::string_view name;
  std::string_view function;                // the page's function (camelCase)
  std::string_view answer;                  // the type the promise resolves to
  std::array<PageArgument, 3> arguments{};  // unused ones have no name
  // The key of an argument that carries a channel of this record type's
  // events, given to the function as a handler; empty for none.
  std::string_view channel{};
  std::string_view channel_event{};
};

inline constexpr std::array kPageCommands = {
    // Sign-in and account.
    PageCommand{"get_auth_state", "getAuthState", "AuthStatus"},
    PageCommand{"login", "login", "AuthStatus", {{{"email", "string"}, {"password", "string"}}}},
    PageCommand{"logout", "logout", "null"},
    PageCommand{"request_password_reset", "requestPasswordReset", "null", {{{"email", "string"}}}},
    // Readings, history and the program's own state.
    PageCommand{"get_rig_health", "getRigHealth", "SystemSnapshot"},
    PageCommand{"get_thermal_status", "getThermalStatus", "ThermalStatus"},
    PageCommand{"report_ui_fps", "reportUiFps", "null", {{{"fps", "number"}, {"lowMode", "boolean"}}}},
    PageCommand{
        "report_frontend_error", "reportFrontendError", "null", {{{"message", "string"}, {"detail", "string"}}}},
    PageCommand{"get_user_settings", "getUserSettings", "UserSettings"},
    PageCommand{"update_user_settings", "updateUserSettings", "UserSettings", {{{"settings", "UserSettings"}}}},
    PageCommand{"set_launch_on_startup", "setLaunchOnStartup", "null", {{{"enabled", "boolean"}}}},
    PageCommand{"get_version", "getVersion", "string"},
    PageCommand{"get_rig_id", "getRigId", "string"},
    PageCommand{"get_dashboard_layout", "getDashboardLayout", "DashboardLayout"},
    PageCommand{"get_history_daily", "getHistoryDaily", "Record<string, DaySample[]>", {{{"days", "30 | 365"}}}},
    PageCommand{"get_service_state", "getServiceState", "CareServiceState"},
    // Referrals.
    PageCommand{"get_referral_summary", "getReferralSummary", "ReferralOverview"},
    PageCommand{"get_referral_leaderboard", "getReferralLeaderboard", "LeaderboardRow[]"},
    PageCommand{"copy_referral_link", "copyReferralLink", "string"},
    PageCommand{"get_vyk_zelt_referrals", "getVykZeltReferrals", "VykZeltReferralSummary | null"},
    // Care, balance, payouts and news.
    PageCommand{"get_care_status", "getCareStatus", "Record<string, Json>"},
    PageCommand{"get_balance", "getBalance", "Record<string, Json>"},
    PageCommand{"get_care_checkout_url", "getCareCheckoutUrl", "string"},
    PageCommand{"get_payout_account", "getPayoutAccount", "Json"},
    PageCommand{"start_payout_onboarding", "startPayoutOnboarding", "Json"},
    PageCommand{"get_news_feed", "getNewsFeed", "NewsItem[]"},
    // The assistant.
    PageCommand{"vitals_chat_quota", "vitalsChatQuota", "Record<string, Json>"},
    PageCommand{"vitals_chat",
                "vitalsChat",
                "null",
                {{{"messages", "Json[]"}, {"vitals", "Json"}}},
                "onEvent",
                "VitalsChatEvent"},
};

}  // namespace vyk::commands
