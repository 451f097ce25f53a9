/*
 * Runs one update check: obtains the updater, asks it for an offer, and skips an offer refused
 * earlier in this run. Otherwise it downloads and installs the offer while sending found,
 * progress, installing and failed events to the page. RefusedUpdates keeps three things under one
 * mutex: the offers refused outright, those whose download failed, and the last reason the updater
 * was unavailable. Repeated checks therefore neither retry a refused package nor repeat the same
 * warning.
 */
#include "app/update_check.hpp"

#include "app/update_events.hpp"
#include "log/logging.hpp"

namespace vyk::app {

// Offers are keyed by version and signature together, so the same version with another signature
// counts as a different package.
void RefusedUpdates::remember(std::set<Key>& offers, const ReleaseOffer& offer) {
  std::lock_guard lock(mutex_);
  offers.emplace(offer.version, offer.signature);
}

bool RefusedUpdates::holds(const std::set<Key>& offers, const ReleaseOffer& offer) const {
  std::lock_guard lock(mutex_);
  return offers.contains({offer.version, offer.signature});
}

void RefusedUpdates::add(const ReleaseOffer& offer) {
  remember(refused_, offer);
}

bool RefusedUpdates::contains(const ReleaseOffer& offer) const {
  return holds(refused_, offer);
}

void RefusedUpdates::add_failed_download(const ReleaseOffer& offer) {
  remember(failed_downloads_, offer);
}

bool RefusedUpdates::download_failed_before(const ReleaseOffer& offer) const {
  return holds(failed_downloads_, offer);
}

// Returns true only when the reason differs from the one last noted, so an unavailable updater
// warns once per reason rather than on every check.
bool RefusedUpdates::note_unavailable(const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (unavailable_ == reason) return false;
  unavailable_ = reason;
  return true;
}

Result<void> check_for_updates(const UpdaterSource& updater_source, const EventSink& emit, RefusedUpdates& refused,
                               std::string_view running_version) {
  log::info(kUpdateLogTarget, "checking for VYK ZELT updates...");
  auto obtained = updater_source();
  if (!obtained) {
    if (refused.note_unavailable(obtained.error().message())) {
      log::warn(kUpdateLogTarget, "the update check cannot run: {}", obtained.error().message());
    }
    return obtained.error();
  }
  (void)refused.note_unavailable({});
  Updater& updater = **obtained;

  auto checked = updater.check();
  if (!checked) {
    log::warn(kUpdateLogTarget, "update check returned error: {}", checked.error().message());
    // A failed check is only logged and returned as success; only an unavailable updater gives the
    // caller an error.
    return {};
  }
  if (!*checked) {
    log::info(kUpdateLogTarget, "no update available — running latest");
    return {};
  }
  const ReleaseOffer& offer = **checked;
  if (refused.contains(offer)) {
    log::info(kUpdateLogTarget, "update {} was refused earlier in this run — not downloading it again", offer.version);
    return {};
  }

  log::info(kUpdateLogTarget, "update available: {} -> {} ({} byte sig)", running_version, offer.version,
            offer.signature.size());
  // After a failed download of this package the page has seen the failure:
  // this attempt shows itself only once its download gets going.
  bool announced = false;
  // Emits the found event at most once per check, whichever caller reaches it first.
  const auto announce = [&] {
    if (announced) return;
    announced = true;
    emit(kUpdateFound, found_payload(running_version, offer.version));
  };
  // Announced at once unless this package's download failed before. In that case it waits for the
  // first piece or the finish, so a download that fails again before any piece arrives stays
  // silent.
  if (!refused.download_failed_before(offer)) announce();

  DownloadProgress progress;
  const auto on_piece = [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
    announce();
    // progress.add may return no payload; only the payloads it returns become progress events.
    if (auto payload = progress.add(piece, total)) emit(kUpdateProgress, std::move(*payload));
  };
  const auto on_finish = [&] {
    announce();
    log::info(kUpdateLogTarget, "update download finished — installing the new version");
    emit(kUpdateInstalling, "null");
  };
  if (auto installed = updater.download_and_install(offer, on_piece, on_finish); !installed) {
    const InstallFailure& failure = installed.error();
    // A refused package is never downloaded again in this run. Any other failure is only
    // remembered, which keeps the next attempt quiet until its download starts.
    if (failure.refused) {
      refused.add(offer);
    } else {
      refused.add_failed_download(offer);
    }
    log::error(kUpdateLogTarget, "update install failed: {}", failure.text);
    // The page hears of the failure only if it was already told of the update.
    if (announced) emit(kUpdateFailed, failed_payload(failure.text));
    return Error(failure.text);
  }
  log::info(kUpdateLogTarget, "update installed; app will relaunch");
  return {};
}

}  // namespace vyk::app
