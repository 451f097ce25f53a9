// Verifying a 200 MiB update package, side by side in one run with the
// `minisign -V` tool on the same file and the same signature: our check of
// the bytes in memory (as the updater holds them), the same after reading
// the file, and the tool (which reads the file itself).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "app/update_signature.hpp"

namespace {

namespace fs = std::filesystem;
// Built from a size_t literal so the product is computed in size_t: 209,715,200 bytes.
constexpr std::size_t kPackageBytes = std::size_t{200} * 1024 * 1024;

// The string is sized to the file's length first, so one read fills it in place.
std::string read_file(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length macro counts the NUL that sodium_bin2base64 writes at the end; dropping it leaves
  // only the text, e.g. 3 bytes give 5, kept as 4.
  out.resize(out.size() - 1);
  return out;
}

// The tool's output is discarded; any nonzero exit status throws, which aborts building the
// fixture.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A key pair, a 200 MiB package and its signatures in both forms, made once.
struct Fixture {
  // Seeding the generator with a fixed value gives the same package bytes on every run. The key
  // pair is made with -W so signing asks for no password, and both signatures carry the trusted
  // comment "version:0.11.0", the version the verification below passes.
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "vyk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    package.resize(kPackageBytes);
    std::mt19937_64 random(42);
    // Whole 8-byte words only; 200 MiB is a multiple of 8, so no tail stays at the zero that
    // resize left.
    for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
      const std::uint64_t word = random();
      std::memcpy(package.data() + i, &word, 8);
    }
    std::ofstream(dir / "package.bin", std::ios::binary) << package;
    run("minisign -G -W -p '" + (dir / "key.pub").string() + "' -s '" + (dir / "key.sec").string() + "'");
    for (const bool legacy : {false, true}) {
      const auto signature = dir / (legacy ? "legacy.minisig" : "prehashed.minisig");
      run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + (dir / "key.sec").string() + "' -m '" +
          (dir / "package.bin").string() + "' -x '" + signature.string() + "' -t 'version:0.11.0'");
      (legacy ? legacy_signature : prehashed_signature) = to_base64(read_file(signature));
    }
    auto parsed = vyk::app::parse_public_key(to_base64(read_file(dir / "key.pub")));
    key = parsed.value();
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
  std::string package;
  std::string prehashed_signature;
  std::string legacy_signature;
  vyk::app::PublicKey key;
};

// Built on first use inside a benchmark's set-up, before its timed loop, so the package and the
// tool calls are paid once per process and never timed.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// A failed check marks the run as skipped with the verifier's own message instead of reporting a
// time.
void verify_or_fail(benchmark::State& state, const std::string& package, const std::string& signature) {
  if (auto verified = vyk::app::verify_package(package, signature, fixture().key, "0.11.0"); !verified) {
    state.SkipWithError(verified.error().message().c_str());
  }
}

void BM_VerifyInMemory(benchmark::State& state) {
  auto& f = fixture();
  const std::string& signature = state.range(0) != 0 ? f.legacy_signature : f.prehashed_signature;
  for (auto _ : state) verify_or_fail(state, f.package, signature);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
// Real time is reported for all three so they compare: the tool's work runs in a child process
// whose CPU time this process does not count.
BENCHMARK(BM_VerifyInMemory)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyReadingTheFile(benchmark::State& state) {
  auto& f = fixture();
  // The read happens inside the timed loop, so each iteration pays for loading the whole file
  // before the check.
  for (auto _ : state) verify_or_fail(state, read_file(f.dir / "package.bin"), f.prehashed_signature);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_VerifyReadingTheFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinisignTool(benchmark::State& state) {
  auto& f = fixture();
  const std::string signature = state.range(0) != 0 ? "legacy.minisig" : "prehashed.minisig";
  const std::string command = "minisign -V -p '" + (f.dir / "key.pub").string() + "' -m '" +
                              (f.dir / "package.bin").string() + "' -x '" + (f.dir / signature).string() + "'";
  for (auto _ : state) {
    // Each iteration starts a shell and the tool, so the time includes process start-up and the
    // tool's own read of the file.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError("minisign -V failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_MinisignTool)->ArgName("legacy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
