// One update check, as the update loop runs it: ask the updater for a newer
// version, download it with progress, have it verified and installed, and
// tell the page each step by an event and the log by a line.
//
// The updater is behind an interface so the check's order, events and log
// lines are tested without a network. `check_for_updates` is called from one
// thread at a time (the loop's); the sinks may be called from that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/update_manifest.hpp"
#include "util/result.hpp"

namespace vyk::app {

inline constexpr std::string_view kUpdateLogTarget = "vyk_zelt_lib";

// Why the download-and-install step failed. `refused` is set when the
// failure is the package's (it was larger than its cap or than announced, did
// not verify, does not run here or could not be installed), so the same
// package is not fetched again in this run.
struct InstallFailure {
  std::string text;
  bool refused = false;
};

class Updater {
 public:
  using PieceCallback = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;
  using FinishCallback = std::function<void()>;

  virtual ~Updater() = default;
  // Fetches the release manifest and compares its version with the running
  // one: the offer of a newer version, or nullopt when there is none.
  virtual Result<std::optional<ReleaseOffer>> check() = 0;
  // Downloads the package, calling `on_piece` for every received piece and
  // `on_finish` once the body has arrived, then verifies and installs it. A
  // successful installation ends the process; it returns only on failure
  // (or, for an installer that does not end the process, with success).
  virtual Result<void, InstallFailure> download_and_install(const ReleaseOffer& offer, const PieceCallback& on_piece,
                                                            const FinishCallback& on_finish) = 0;
};

// Gives a fresh updater for one check, or why there is none.
using UpdaterSource = std::function<Result<std::unique_ptr<Updater>>()>;
// Sends one event with its JSON payload to every listener of the page.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

// What became of packages (version and signature) in this run: those
// refused (too large, or refused after their download), never fetched again,
// and those whose download failed otherwise, fetched again quietly (the page
// hears of it only once the download gets going). Thread-safe.
class RefusedUpdates {
 public:
  void add(const ReleaseOffer& offer);
  bool contains(const ReleaseOffer& offer) const;
  void add_failed_download(const ReleaseOffer& offer);
  bool download_failed_before(const ReleaseOffer& offer) const;
  // Remembers why the last check could not run (empty: it ran); true when
  // that differs from the time before, so a lasting reason is said once.
  bool note_unavailable(const std::string& reason);

 private:
  using Key = std::pair<std::string, std::string>;
  void remember(std::set<Key>& offers, const ReleaseOffer& offer);
  bool holds(const std::set<Key>& offers, const ReleaseOffer& offer) const;

  mutable std::mutex mutex_;
  std::set<Key> refused_;
  std::set<Key> failed_downloads_;
  std::string unavailable_;
};

// One complete check. Success also when nothing newer was found or the
// updater's check failed; the failure's text when the updater could not be
// obtained (one WARN says why, once while the reason lasts) or the
// download, verification or installation failed.
Result<void> check_for_updates(const UpdaterSource& updater_source, const EventSink& emit, RefusedUpdates& refused,
                               std::string_view running_version);

}  // namespace vyk::app
