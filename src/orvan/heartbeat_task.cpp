#include "orvan/heartbeat_task.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <exception>

#include "log/logging.hpp"

namespace vyk::orvan {
namespace {

class AsioBeatDriver final : public BeatDriver {
 public:
  AsioBeatDriver(asio::io_context& timers, std::function<void(std::function<void()>)> blocking)
      : timer_(timers), blocking_(std::move(blocking)) {}

  Instant now() override { return std::chrono::steady_clock::now(); }

  // One wait at a time: the task asks for the next only after the last beat.
  void wait_until(Instant deadline, std::function<void()> then) override {
    timer_.expires_at(deadline);
    timer_.async_wait([then = std::move(then)](const std::error_code& error) {
      if (!error) then();  // an error means the runtime is shutting down
    });
  }

  void run_blocking(std::function<void()> work) override { blocking_(std::move(work)); }

 private:
  asio::steady_timer timer_;
  std::function<void(std::function<void()>)> blocking_;
};

// Runs `step`; anything it throws is logged at ERROR. False when it threw.
template <typename Step>
bool guarded(std::string_view what, Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    log::error(kHeartbeatLogTarget, "{} failed: {}", what, error.what());
  } catch (...) {
    log::error(kHeartbeatLogTarget, "{} failed", what);
  }
  return false;
}

class HeartbeatTask : public std::enable_shared_from_this<HeartbeatTask> {
 public:
  HeartbeatTask(std::shared_ptr<BeatDriver> driver, HeartbeatSources sources,
                std::function<HeartbeatSender()> make_sender, HeartbeatOptions options)
      : driver_(std::move(driver)),
        sources_(std::move(sources)),
        make_sender_(std::move(make_sender)),
        options_(std::move(options)) {}

  void start() {
    const bool ready = guarded("heartbeat task", [this] {
      config_ = &sources_.config();
      send_ = make_sender_();
    });
    if (!ready) return;          // the task ends here, as a broken invariant ends it
    deadline_ = driver_->now();  // the first tick, due at once, is consumed
    wait_next();
  }

 private:
  void wait_next() {
    deadline_ += options_.period;
    driver_->wait_until(deadline_,
                        [self = shared_from_this()] { self->driver_->run_blocking([self] { self->beat(); }); });
  }

  void beat() {
    guarded("heartbeat", [this] { run_beat(*config_, sources_, send_); });
    ++beats_;
    if (options_.after_beat) guarded("heartbeat observer", [this] { options_.after_beat(beats_); });
    wait_next();
  }

  std::shared_ptr<BeatDriver> driver_;
  HeartbeatSources sources_;
  std::function<HeartbeatSender()> make_sender_;
  HeartbeatOptions options_;
  const config::ServiceConfig* config_ = nullptr;
  HeartbeatSender send_;
  BeatDriver::Instant deadline_;
  std::uint64_t beats_ = 0;
};

}  // namespace

std::shared_ptr<BeatDriver> make_asio_beat_driver(asio::io_context& timers,
                                                  std::function<void(std::function<void()>)> blocking) {
  return std::make_shared<AsioBeatDriver>(timers, std::move(blocking));
}

HeartbeatSender make_plain_heartbeat_sender(std::chrono::milliseconds deadline) {
  HttpStack& http = shared_http_stack();
  return
      [&http, deadline](std::string_view base_url, std::string_view api_key, const records::HeartbeatPayload& payload) {
        send_heartbeat(http, base_url, api_key, payload, deadline);
      };
}

void run_beat(const config::ServiceConfig& config, const HeartbeatSources& sources, const HeartbeatSender& send) {
  std::optional<std::string> user_id = sources.current_user_id();
  const std::uint64_t hours = whole_hours(sources.seconds_since_last_service());
  records::HeartbeatPayload payload =
      build_heartbeat_payload(sources.readers, config.rig_id, std::move(user_id), hours);
  send(config.base_url, config.api_key, payload);
}

void spawn_heartbeat(std::shared_ptr<BeatDriver> driver, HeartbeatSources sources,
                     std::function<HeartbeatSender()> make_sender, HeartbeatOptions options) {
  BeatDriver& runner = *driver;
  auto task = std::make_shared<HeartbeatTask>(std::move(driver), std::move(sources), std::move(make_sender),
                                              std::move(options));
  runner.run_blocking([task] { task->start(); });
}

std::optional<std::string> signed_in_user_id(const OrvanClient& client) {
  auto user = client.current_user();
  if (!user) return std::nullopt;
  return std::move(user->id);
}

HeartbeatSources rig_heartbeat_sources(system::RigTelemetry& telemetry, const system::UiFrameRate& ui_frame_rate,
                                       persistence::UptimeStore& uptime, const platform::Clock& clock,
                                       std::shared_ptr<const OrvanClient> client) {
  return {
      []() -> const config::ServiceConfig& { return config::get_config(); },
      [client = std::move(client)] { return signed_in_user_id(*client); },
      [&uptime] { return uptime.snapshot().seconds_since_last_service; },
      rig_heartbeat_readers(telemetry, ui_frame_rate, clock),
  };
}

}  // namespace vyk::orvan
