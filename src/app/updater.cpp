/*
 * Builds the updater that checks the release manifest and installs a package. make_updater checks
 * the settings, reads the public key and asks whether the program can be updated here, then
 * returns an HttpUpdater that keeps references to the settings and to their HTTP stack, so both
 * must outlive it. check fetches the manifest as JSON under a size cap and a timeout, and offers
 * it only when its version is newer than the running one. download_and_install streams the package
 * into a staged file, then finishes, verifies and installs that same file, and marks every failure
 * after the transfer as one not to retry in this run.
 */
#include "app/updater.hpp"

#include <variant>

#include "app/update_signature.hpp"
#include "config/program_config.hpp"

namespace vyk::app {
namespace {

// One MiB: a manifest body past this is refused as oversize, not read in full.
constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr std::chrono::seconds kManifestTimeout{30};

// A refusing status as `status_prefix` and the status; a failed transfer or
// a body too large as its own text.
Error fetch_error(std::string_view status_prefix, const HttpGetError& error) {
  // A refusing status is appended to the prefix: status "404" with the manifest prefix gives
  // "Manifest request failed with status: 404".
  if (const auto* status = std::get_if<HttpStatusError>(&error)) {
    return Error(std::string(status_prefix) + status->status);
  }
  if (const auto* oversize = std::get_if<HttpOversizeError>(&error)) return Error(oversize->text);
  // The remaining alternative is the failed transfer, reported with its own text.
  return Error(std::get<HttpTransferError>(error).text);
}

class HttpUpdater final : public Updater {
 public:
  // make_updater has checked that settings.http is set before this dereference.
  HttpUpdater(const UpdaterSettings& settings, PublicKey key) : settings_(settings), key_(key), http_(*settings.http) {}

  Result<std::optional<ReleaseOffer>> check() override {
    HttpGetOptions options;
    options.accept = "application/json";
    options.max_bytes = kMaxManifestBytes;
    options.limits = {1, std::chrono::duration_cast<std::chrono::seconds>(kManifestTimeout), kManifestTimeout};
    auto fetched = http_get(http_, settings_.endpoint, options);
    if (!fetched) return fetch_error("Manifest request failed with status: ", fetched.error());

    auto offer = parse_release_manifest(*fetched);
    if (!offer) return offer.error();
    // is_newer can itself fail, for a version it cannot compare; that failure is passed on rather
    // than treated as "not newer".
    const auto newer = is_newer(offer->version, settings_.running_version);
    if (!newer) return newer.error();
    // The same version or an older one is no offer and no error.
    if (!*newer) return std::optional<ReleaseOffer>();
    return std::optional<ReleaseOffer>(std::move(offer).value());
  }

  Result<void, InstallFailure> download_and_install(const ReleaseOffer& offer, const PieceCallback& on_piece,
                                                    const FinishCallback& on_finish) override {
    // The staged file exists before the transfer starts, so each piece is appended as it arrives
    // and memory does not grow with the package.
    auto beside = settings_.staging_beside();
    if (!beside) return InstallFailure{beside.error().message()};
    auto package = platform::StagedFile::create(*beside);
    if (!package) return InstallFailure{package.error().message()};

    HttpGetOptions options;
    options.accept = "application/octet-stream";
    options.max_bytes = settings_.max_package_bytes;
    options.on_piece = on_piece;
    options.limits = settings_.download_limits;
    // The append's result goes back to http_get with each piece.
    options.write = [&package](std::string_view piece) { return package->append(piece); };
    auto fetched = http_get(http_, offer.url, options);
    if (!fetched) {
      // A package past its cap or past the size announced for it would come
      // the same way again, in full: like a package that does not verify, it
      // is not fetched again in this run. Any other failure may pass.
      const bool oversize = std::holds_alternative<HttpOversizeError>(fetched.error());
      // The second field marks the failure as one not to retry; only an oversize body sets it
      // here.
      return InstallFailure{fetch_error("Download request failed with status: ", fetched.error()).message(), oversize};
    }
    // on_finish runs once the whole body is written, before the file is finished and checked.
    on_finish();

    // From here on a failure is the package's: it is not fetched again in
    // this run.
    if (auto finished = package->finish(); !finished) return InstallFailure{finished.error().message(), true};
    // Verification reads the same staged file that is then installed, against the offered version,
    // so a valid signature made for another version still fails.
    if (auto verified = verify_package_file(package->path(), offer.signature, key_, offer.version); !verified) {
      return InstallFailure{verified.error().message(), true};
    }
    if (auto installed = settings_.install(*package, offer.version); !installed) {
      return InstallFailure{installed.error().message(), true};
    }
    return {};
  }

 private:
  const UpdaterSettings& settings_;
  PublicKey key_;
  orvan::HttpStack& http_;
};

}  // namespace

// Starts from DownloadLimits' defaults and replaces only the values the configuration sets.
DownloadLimits package_download_limits(const config::UpdaterConfig& config) {
  DownloadLimits limits;
  if (config.download_stall_bytes_per_sec) limits.stall_bytes_per_sec = *config.download_stall_bytes_per_sec;
  if (config.download_ceiling) limits.ceiling = *config.download_ceiling;
  return limits;
}

Result<std::unique_ptr<Updater>> make_updater(const UpdaterSettings& settings) {
  if (settings.endpoint.empty()) return Error("the updater has no endpoint");
  if (settings.http == nullptr) return Error("the updater has no HTTP stack");
  auto key = parse_public_key(settings.public_key);
  if (!key) return Error("the updater's public key is unusable: " + key.error().message());
  // updatable is optional; when it is unset, the program counts as updatable.
  if (settings.updatable) {
    if (auto updatable = settings.updatable(); !updatable) {
      return Error("the program cannot be updated here: " + updatable.error().message());
    }
  }
  return std::unique_ptr<Updater>(std::make_unique<HttpUpdater>(settings, *key));
}

}  // namespace vyk::app
