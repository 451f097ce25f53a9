// A stand-in for an outside tool (powershell, nvidia-smi, ping, ...). Tests
// copy it under the tool's name into a folder of their own and write its
// answers beside it (support/fake_tool.hpp). Each run appends its arguments
// to NAME.args, one line per run with every argument in brackets, then
// answers with the first rule of NAME.rules whose conditions all hold:
//
//   arg N VALUE    the N-th argument (from 1) is VALUE
//   argc N         there are N arguments
//   out HEX        these bytes go to standard output
//   exit N         ends the rule; its exit code
//
// A run that no rule answers exits with 97.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path own_path(const char* argv0) {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length > 0 && length < buffer.size()) return fs::path(buffer.substr(0, length));
#else
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (!error) return path;
#endif
  return fs::path(argv0);
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  fs::path stem = own_path(argv[0]);
  if (stem.extension() == ".exe") stem.replace_extension();
  const std::vector<std::string> args(argv + 1, argv + argc);

  {
    std::ofstream log(stem.string() + ".args", std::ios::binary | std::ios::app);
    for (const auto& arg : args) log << '[' << arg << ']';
    log << '\n';
  }

  std::ifstream rules(stem.string() + ".rules", std::ios::binary);
  bool holds = true;
  std::string output;
  std::string line;
  while (std::getline(rules, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "arg") {
      std::size_t index = 0;
      words >> index;
      std::string value;
      std::getline(words, value);
      if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      holds = holds && index >= 1 && index <= args.size() && args[index - 1] == value;
    } else if (word == "argc") {
      std::size_t count = 0;
      words >> count;
      holds = holds && args.size() == count;
    } else if (word == "out") {
      std::string hex;
      words >> hex;
      output += from_hex(hex);
    } else if (word == "exit") {
      int code = 0;
      words >> code;
      if (holds) {
        std::fwrite(output.data(), 1, output.size(), stdout);
        return code;
      }
      holds = true;
      output.clear();
    }
  }
  std::fprintf(stderr, "fake tool: no rule answers this run\n");
  return 97;
}
