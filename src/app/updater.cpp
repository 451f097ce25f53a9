#include "app/updater.hpp"

#include "app/update_signature.hpp"
#include "config/program_config.hpp"

namespace vyk::app {
namespace {

constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
constexpr std::chrono::seconds kManifestTimeout{30};

class HttpUpdater final : public Updater {
 public:
  HttpUpdater(const UpdaterSettings& settings, PublicKey key) : settings_(settings), key_(key), http_(*settings.http) {}

  std::variant<NothingNewer, ReleaseOffer, std::string> check() override {
    HttpGetOptions options;
    options.accept = "application/json";
    options.max_bytes = kMaxManifestBytes;
    options.total_timeout = kManifestTimeout;
    auto fetched = http_get(http_, settings_.endpoint, options);
    if (auto* status = std::get_if<HttpStatusError>(&fetched)) {
      return "Manifest request failed with status: " + status->status;
    }
    if (auto* error = std::get_if<HttpTransferError>(&fetched)) return std::move(error->text);

    auto manifest = parse_release_manifest(std::get<std::string>(fetched));
    if (auto* error = std::get_if<std::string>(&manifest)) return std::move(*error);
    auto& offer = std::get<ReleaseOffer>(manifest);
    const auto newer = is_newer(offer.version, settings_.running_version);
    if (auto* error = std::get_if<std::string>(&newer)) return *error;
    if (!std::get<bool>(newer)) return NothingNewer{};
    return std::move(offer);
  }

  std::optional<InstallFailure> download_and_install(const ReleaseOffer& offer, const PieceCallback& on_piece,
                                                     const FinishCallback& on_finish) override {
    HttpGetOptions options;
    options.accept = "application/octet-stream";
    options.max_bytes = settings_.max_package_bytes;
    options.on_piece = on_piece;
    options.sized_deadline = settings_.download_deadline;
    auto fetched = http_get(http_, offer.url, options);
    if (auto* status = std::get_if<HttpStatusError>(&fetched)) {
      return InstallFailure{"Download request failed with status: " + status->status};
    }
    if (auto* error = std::get_if<HttpTransferError>(&fetched)) return InstallFailure{std::move(error->text)};
    const std::string package = std::move(std::get<std::string>(fetched));
    on_finish();

    if (auto error = verify_package(package, offer.signature, key_, offer.version)) {
      return InstallFailure{std::move(*error), true};
    }
    if (auto error = settings_.install(package, offer.version)) return InstallFailure{std::move(*error)};
    return std::nullopt;
  }

 private:
  const UpdaterSettings& settings_;
  PublicKey key_;
  orvan::HttpStack& http_;
};

}  // namespace

SizedDeadline package_download_deadline(const config::UpdaterConfig& config) {
  SizedDeadline deadline;
  if (config.download_min_bytes_per_sec) deadline.min_bytes_per_sec = *config.download_min_bytes_per_sec;
  if (config.download_ceiling) deadline.ceiling = *config.download_ceiling;
  return deadline;
}

std::variant<std::unique_ptr<Updater>, std::string> make_updater(const UpdaterSettings& settings) {
  if (settings.endpoint.empty()) return std::string("the updater has no endpoint");
  if (settings.http == nullptr) return std::string("the updater has no HTTP stack");
  auto key = parse_public_key(settings.public_key);
  if (auto* error = std::get_if<std::string>(&key)) return "the updater's public key is unusable: " + *error;
  if (settings.blocked) {
    if (auto reason = settings.blocked()) return "the program cannot be updated here: " + *reason;
  }
  return std::make_unique<HttpUpdater>(settings, std::get<PublicKey>(key));
}

}  // namespace vyk::app
