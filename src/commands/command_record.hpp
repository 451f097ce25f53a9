// One command of the page, registered once: its name, the page's function
// that calls it, its argument keys with their types on the page, the type of
// its answer, where its body runs and the body itself. The dispatcher
// registers the program's commands from these records and the page's calls
// (ui/src/lib/commands.gen.ts) are generated from them, so the keys the page
// sends and the keys a body gets are the same by construction.
//
// A body never names a key: it takes its arguments as typed parameters,
// which the record's keys fill in order (the first key missing or of the
// wrong kind rejects the call and the body does not run). A record whose
// body takes another number of arguments than the record declares keys does
// not compile (see command_table.cpp).
//
// Pure data and templates; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/command_args.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/page_channel.hpp"
#include "commands/chat_commands.hpp"
#include "commands/service_commands.hpp"
#include "commands/shell_commands.hpp"
#include "commands/system_commands.hpp"
#include "records/store_records.hpp"

namespace vyk::commands {

// Where a body runs.
enum class ThreadPolicy {
  ui_thread,       // on the dispatcher's (UI) thread, answering before dispatch returns
  hands_on,        // starts on the UI thread, only hands its work on and answers later, from any thread
  settings_read,   // reads the settings: at once, or after every settings write sent before it
  settings_write,  // writes the settings (and launch at login) on the file lane, one after another
  file_lane,       // on the file lane (reads a file)
};

// The services of the runtime object that the bodies use.
struct CommandServices {
  ShellServices shell;
  SystemServices system;
  OrvanServices orvan;
  ChatServices chat;
};

struct CommandArgument {
  std::string_view key;      // as the page sends it
  std::string_view ts_type;  // its type on the page
};

// An argument taken whole as JSON text (null included).
struct JsonArgument {
  std::string text;
};

using ChannelArgument = std::shared_ptr<bridge::PageChannel>;

// Runs a body with the call's arguments read by the record's keys.
using CommandInvoker = void (*)(const CommandServices& services, const bridge::CommandArgs& args,
                                const std::array<CommandArgument, 3>& keys, bridge::Reply reply);

struct CommandRecord {
  std::string_view name;
  std::string_view function;  // the page's function (camelCase)
  std::string_view answer;    // the type the page's promise resolves to
  ThreadPolicy policy;
  std::array<CommandArgument, 3> arguments{};  // unused ones have no key
  CommandInvoker invoke = nullptr;
  std::size_t body_arity = 0;  // how many arguments the body takes
  // The key of an argument that carries a channel of this record type's
  // events, given to the page's function as a handler; empty for none.
  std::string_view channel{};
  std::string_view channel_event{};

  constexpr std::size_t arity() const {
    std::size_t count = 0;
    for (const auto& argument : arguments) count += argument.key.empty() ? 0 : 1;
    return count;
  }
};

namespace record_detail {

template <class T>
bridge::Arg<T> read(const bridge::CommandArgs& args, std::string_view key) {
  if constexpr (std::is_same_v<T, JsonArgument>) {
    auto text = args.raw(key);
    if (!text) return text.error();
    return JsonArgument{std::move(text).value()};
  } else if constexpr (std::is_same_v<T, ChannelArgument>) {
    return args.open_channel(key);
  } else {
    return args.template get<T>(key);
  }
}

template <class Body>
struct BodyTraits;
template <class... Args>
struct BodyTraits<void (*)(const CommandServices&, bridge::Reply, Args...)> {
  using Arguments = std::tuple<std::decay_t<Args>...>;
  static constexpr std::size_t arity = sizeof...(Args);
};
// A body that only calls its reply may take it by reference.
template <class... Args>
struct BodyTraits<void (*)(const CommandServices&, const bridge::Reply&, Args...)>
    : BodyTraits<void (*)(const CommandServices&, bridge::Reply, Args...)> {};

// Reads argument I and goes on with the next; calls the body once all are read.
template <auto Body, std::size_t I, class... Read>
void read_on(const CommandServices& services, const bridge::CommandArgs& args,
             const std::array<CommandArgument, 3>& keys, bridge::Reply reply, Read&&... read_so_far) {
  using Traits = BodyTraits<decltype(Body)>;
  if constexpr (I == Traits::arity) {
    Body(services, std::move(reply), std::forward<Read>(read_so_far)...);
  } else {
    using T = std::tuple_element_t<I, typename Traits::Arguments>;
    auto value = read<T>(args, keys[I].key);
    if (!value) return reply(bridge::Answer::reject(value.error().message()));
    read_on<Body, I + 1>(services, args, keys, std::move(reply), std::forward<Read>(read_so_far)...,
                         std::move(value).value());
  }
}

template <auto Body>
void invoke(const CommandServices& services, const bridge::CommandArgs& args,
            const std::array<CommandArgument, 3>& keys, bridge::Reply reply) {
  read_on<Body, 0>(services, args, keys, std::move(reply));
}

}  // namespace record_detail

// A record of the command `name` whose body is `Body`, a function
// `void(const CommandServices&, bridge::Reply, Args...)` answering once
// through its reply (taken by const reference when the body only calls it).
template <auto Body>
constexpr CommandRecord command(std::string_view name, std::string_view function, std::string_view answer,
                                ThreadPolicy policy, std::array<CommandArgument, 3> arguments = {},
                                std::string_view channel = {}, std::string_view channel_event = {}) {
  return CommandRecord{name,
                       function,
                       answer,
                       policy,
                       arguments,
                       &record_detail::invoke<Body>,
                       record_detail::BodyTraits<decltype(Body)>::arity,
                       channel,
                       channel_event};
}

}  // namespace vyk::commands
