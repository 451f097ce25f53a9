/*
 * Builds the program's constant command table and registers it with the dispatcher. Each entry is
 * a command<Body> record whose lambda unpacks the services and calls a command function. The
 * static_assert checks at compile time that each body's parameter count equals its record's key
 * count. add_commands shares one copy of the services among all bodies, wraps each body according
 * to its thread policy, and adds it to the dispatcher as a sync or async command.
 * add_program_commands gathers those services from the runtime state.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "bridge/store_order.hpp"
#include "build_settings.hpp"

namespace vyk::commands {
namespace {

using bridge::Answer;
using bridge::Reply;
using Policy = ThreadPolicy;
using Services = CommandServices;

// The unary plus turns each capture-less lambda into a plain function pointer, so it can be a
// template argument of command. The parameters after the reply are filled from the record's keys
// in order, first key into first parameter, so their order and types must match the keys listed
// below.
constexpr std::array kCommands = {
    // Sign-in and account.
    command<+[](const Services& s, const Reply& reply) { reply(get_auth_state(*s.orvan.client)); }>(
        "get_auth_state", "getAuthState", "AuthStatus", Policy::hands_on),
    command<+[](const Services& s, Reply reply, const std::string& email, const std::string& password) {
      // The reply goes to the client, which answers once the sign-in request completes; hands_on
      // lets that answer arrive from another thread.
      login(*s.orvan.client, email, password, std::move(reply));
    }>("login", "login", "AuthStatus", Policy::hands_on, {{{"email", "string"}, {"password", "string"}}}),
    command<+[](const Services& s, Reply reply) { logout(*s.orvan.client, std::move(reply)); }>(
        "logout", "logout", "null", Policy::hands_on),
    command<+[](const Services& s, Reply reply, const std::string& email) {
      request_password_reset(*s.orvan.client, s.orvan.base_url, email, std::move(reply));
    }>("request_password_reset", "requestPasswordReset", "null", Policy::hands_on, {{{"email", "string"}}}),
    // Readings, history and the program's own state.
    command<+[](const Services& s, Reply reply) {
      // The snapshot arrives through a callback and is resolved as the answer then, not before the
      // body returns.
      s.system.rig_health(
          [reply = std::move(reply)](const records::SystemSnapshot& snapshot) { reply(Answer::resolve(snapshot)); });
    }>("get_rig_health", "getRigHealth", "SystemSnapshot", Policy::hands_on),
    command<+[](const Services& s, Reply reply) { get_thermal_status(s.shell, std::move(reply)); }>(
        "get_thermal_status", "getThermalStatus", "ThermalStatus", Policy::hands_on),
    command<+[](const Services& s, const Reply& reply, double fps, bool low_mode) {
      // Records the page's frame rate and mode, then answers null at once, which the ui_thread
      // policy requires.
      s.system.report_ui_fps(fps, low_mode);
      reply(Answer::null());
    }>("report_ui_fps", "reportUiFps", "null", Policy::ui_thread, {{{"fps", "number"}, {"lowMode", "boolean"}}}),
    command<+[](const Services&, const Reply& reply, const std::string& message, const std::string& detail) {
      reply(report_frontend_error(message, detail));
    }>("report_frontend_error", "reportFrontendError", "null", Policy::ui_thread,
       {{{"message", "string"}, {"detail", "string"}}}),
    command<+[](const Services& s, const Reply& reply) { reply(Answer::resolve(s.shell.load_settings())); }>(
        "get_user_settings", "getUserSettings", "UserSettings", Policy::settings_read),
    command<+[](const Services& s, const Reply& reply, const records::UserSettings& settings) {
      reply(update_user_settings(s.shell, settings));
    }>("update_user_settings", "updateUserSettings", "UserSettings", Policy::settings_write,
       {{{"settings", "UserSettings"}}}),
    command<+[](const Services& s, const Reply& reply, bool enabled) {
      reply(set_launch_on_startup(s.shell, enabled));
    }>("set_launch_on_startup", "setLaunchOnStartup", "null", Policy::settings_write, {{{"enabled", "boolean"}}}),
    command<+[](const Services&, const Reply& reply) { reply(Answer::resolve(std::string(build::version))); }>(
        "get_version", "getVersion", "string", Policy::ui_thread),
    command<+[](const Services& s, const Reply& reply) { reply(Answer::resolve(s.shell.rig_id())); }>(
        "get_rig_id", "getRigId", "string", Policy::ui_thread),
    command<+[](const Services& s, const Reply& reply) { reply(Answer::resolve(s.shell.load_dashboard_layout())); }>(
        "get_dashboard_layout", "getDashboardLayout", "DashboardLayout", Policy::file_lane),
    command<+[](const Services& s, const Reply& reply, std::uint32_t days) { reply(history_daily(s.shell, days)); }>(
        "get_history_daily", "getHistoryDaily", "Record<string, DaySample[]>", Policy::ui_thread,
        {{{"days", "30 | 365"}}}),
    command<+[](const Services& s, const Reply& reply) {
      // The service state is derived from the shell's uptime snapshot together with its site URL.
      reply(Answer::resolve(care_service_state(s.shell.uptime_snapshot(), s.shell.site_url)));
    }>("get_service_state", "getServiceState", "CareServiceState", Policy::ui_thread),
    // Referrals.
    command<+[](const Services& s, Reply reply) { get_referral_summary(*s.orvan.client, std::move(reply)); }>(
        "get_referral_summary", "getReferralSummary", "ReferralOverview", Policy::hands_on),
    command<+[](const Services& s, Reply reply) { get_referral_leaderboard(*s.orvan.client, std::move(reply)); }>(
        "get_referral_leaderboard", "getReferralLeaderboard", "LeaderboardRow[]", Policy::hands_on),
    command<+[](const Services& s, const Reply& reply) { reply(copy_referral_link(*s.orvan.client)); }>(
        "copy_referral_link", "copyReferralLink", "string", Policy::hands_on),
    command<+[](const Services& s, Reply reply) { get_vyk_zelt_referrals(*s.orvan.client, std::move(reply)); }>(
        "get_vyk_zelt_referrals", "getVykZeltReferrals", "VykZeltReferralSummary | null", Policy::hands_on),
    // Care, balance, payouts and news.
    command<+[](const Services& s, Reply reply) {
      get_care_status(*s.orvan.client, s.orvan.base_url, std::move(reply));
    }>("get_care_status", "getCareStatus", "Record<string, Json>", Policy::hands_on),
    command<+[](const Services& s, Reply reply) { get_balance(*s.orvan.client, s.orvan.base_url, std::move(reply)); }>(
        "get_balance", "getBalance", "Record<string, Json>", Policy::hands_on),
    command<+[](const Services& s, Reply reply) {
      get_care_checkout_url(*s.orvan.client, s.orvan.base_url, std::move(reply));
    }>("get_care_checkout_url", "getCareCheckoutUrl", "string", Policy::hands_on),
    command<+[](const Services& s, Reply reply) {
      get_payout_account(*s.orvan.client, s.orvan.base_url, std::move(reply));
    }>("get_payout_account", "getPayoutAccount", "Json", Policy::hands_on),
    command<+[](const Services& s, Reply reply) {
      start_payout_onboarding(*s.orvan.client, s.orvan.base_url, std::move(reply));
    }>("start_payout_onboarding", "startPayoutOnboarding", "Json", Policy::hands_on),
    command<+[](const Services& s, Reply reply) { get_news_feed(*s.orvan.client, std::move(reply)); }>(
        "get_news_feed", "getNewsFeed", "NewsItem[]", Policy::hands_on),
    // The assistant.
    command<+[](const Services& s, Reply reply) {
      vitals_chat_quota(*s.chat.client, s.chat.config.base_url, s.chat.config.rig_id, std::move(reply));
    }>("vitals_chat_quota", "vitalsChatQuota", "Record<string, Json>", Policy::hands_on),
    command<+[](const Services& s, Reply reply, const JsonArgument& messages, const JsonArgument& vitals,
                ChannelArgument events) {
      // The three keys fill messages, vitals and events in that order. onEvent has no page type
      // because the record names it as the channel: the page passes it as a handler, and a
      // ChannelArgument is read by opening a channel rather than by parsing a value.
      vitals_chat(s.chat, messages.text, vitals.text, std::move(events), std::move(reply));
    }>("vitals_chat", "vitalsChat", "null", Policy::hands_on,
       {{{"messages", "Json[]"}, {"vitals", "Json"}, {"onEvent", ""}}}, "onEvent", "VitalsChatEvent"),
};

// Every body takes exactly the arguments its record declares.
static_assert(std::ranges::all_of(kCommands,
                                  [](const CommandRecord& record) { return record.body_arity == record.arity(); }));

}  // namespace

// The span views the static array, so it stays valid for the program's whole run.
std::span<const CommandRecord> command_records() {
  return kCommands;
}

void add_commands(bridge::Dispatcher& dispatcher, CommandServices services) {
  // Every registered body holds a reference to this one copy, so the services live as long as any
  // command can still run.
  auto shared = std::make_shared<const CommandServices>(std::move(services));
  // The settings and launch at login are one store: set_launch_on_startup
  // writes the settings too.
  const bridge::StoreOrder settings(shared->shell.file_writes);
  // record refers into the static table, so capturing it by reference in body stays valid after
  // the loop ends.
  for (const CommandRecord& record : kCommands) {
    auto body = [shared, &record](const bridge::CommandArgs& args, Reply reply) {
      // invoke reads the record's keys in order and rejects on the first missing or mistyped one,
      // in which case the body never runs.
      record.invoke(*shared, args, record.arguments, std::move(reply));
    };
    // The body as one that answers before it returns.
    auto answered = [body](const bridge::CommandArgs& args) {
      // Used by every policy except hands_on. The reply only stores the answer in this local, so
      // the body must call it before returning. A body that returns without answering yields the
      // internal-error rejection instead of leaving the page waiting.
      std::optional<Answer> answer;
      body(args, [&answer](Answer given) { answer = std::move(given); });
      return answer ? std::move(*answer) : Answer::reject("internal error: the command gave no answer");
    };
    std::string name(record.name);
    // hands_on bodies are added as they are and answer whenever their reply runs. ui_thread ones
    // run the answered wrapper inside dispatch. The settings policies pass the wrapper through the
    // shared store order, so a read waits for writes sent before it. file_lane bodies run on the
    // same file_writes runner the store order uses.
    switch (record.policy) {
      case ThreadPolicy::ui_thread: dispatcher.add_sync(std::move(name), answered); break;
      case ThreadPolicy::hands_on: dispatcher.add_async(std::move(name), body); break;
      case ThreadPolicy::settings_read: dispatcher.add_async(std::move(name), settings.read(answered)); break;
      case ThreadPolicy::settings_write: dispatcher.add_async(std::move(name), settings.write(answered)); break;
      case ThreadPolicy::file_lane:
        dispatcher.add_async(std::move(name), bridge::on_runner(shared->shell.file_writes, answered));
        break;
    }
  }
}

void add_program_commands(bridge::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login,
                          app::AppState& state) {
  // The services are built from the runtime state with designated initializers. add_commands takes
  // them by value and moves them into its shared copy.
  add_commands(dispatcher, {.shell = shell_services(state, launch_at_login),
                            .system = system_services(state),
                            .orvan = orvan_services(state),
                            .chat = chat_services(state)});
}

}  // namespace vyk::commands
