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
    options.limits = {1, std::chrono::duration_cast<std::chrono::seconds>(kManifestTimeout), kManifestTimeout};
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
    auto beside = settings_.staging_beside();
    if (auto* error = std::get_if<std::string>(&beside)) return InstallFailure{std::move(*error)};
    auto created = platform::StagedFile::create(std::get<std::filesystem::path>(beside));
    if (auto* error = std::get_if<std::string>(&created)) return InstallFailure{std::move(*error)};
    auto& package = std::get<platform::StagedFile>(created);

    HttpGetOptions options;
    options.accept = "application/octet-stream";
    options.max_bytes = settings_.max_package_bytes;
    options.on_piece = on_piece;
    options.limits = settings_.download_limits;
    options.write = [&package](std::string_view piece) { return package.append(piece); };
    auto fetched = http_get(http_, offer.url, options);
    if (auto* status = std::get_if<HttpStatusError>(&fetched)) {
      return InstallFailure{"Download request failed with status: " + status->status};
    }
    if (auto* error = std::get_if<HttpTransferError>(&fetched)) return InstallFailure{std::move(error->text)};
    on_finish();

    // From here on a failure is the package's: it is not fetched again in
    // this run.
    if (auto error = package.finish()) return InstallFailure{std::move(*error), true};
    if (auto error = verify_package_file(package.path(), offer.signature, key_, offer.version)) {
      return InstallFailure{std::move(*error), true};
    }
    if (auto error = settings_.install(package, offer.version)) return InstallFailure{std::move(*error), true};
    return std::nullopt;
  }

 private:
  const UpdaterSettings& settings_;
  PublicKey key_;
  orvan::HttpStack& http_;
};

}  // namespace

DownloadLimits package_download_limits(const config::UpdaterConfig& config) {
  DownloadLimits limits;
  if (config.download_stall_bytes_per_sec) limits.stall_bytes_per_sec = *config.download_stall_bytes_per_sec;
  if (config.download_ceiling) limits.ceiling = *config.download_ceiling;
  return limits;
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
