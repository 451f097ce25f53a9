// Puts the stand-in tool (fakes/fake_tool.cpp) into a folder under a tool's
// name, with the answers it gives; reads back the arguments of its runs.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyk::testing {

// One answer: given when every condition holds.
struct FakeAnswer {
  std::vector<std::pair<int, std::string>> when_args;  // (position from 1, exact value)
  std::optional<int> when_count;                       // the number of arguments
  std::string output;                                  // standard output, byte for byte
  int exit_code = 0;
};

class FakeTool {
 public:
  // The tool `name` in `folder` (created when missing), with the system's
  // suffix for programs.
  FakeTool(std::filesystem::path folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

  // Installs the tool with its answers, tried in order; a run that none
  // answers exits with 97.
  const FakeTool& answer(const std::vector<FakeAnswer>& answers) const {
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    fs::copy_file(VYK_FAKE_TOOL, program(), fs::copy_options::overwrite_existing);
    std::ofstream rules(folder_ / (name_ + ".rules"), std::ios::binary | std::ios::trunc);
    for (const auto& answer : answers) {
      for (const auto& [position, value] : answer.when_args) rules << "arg " << position << ' ' << value << '\n';
      if (answer.when_count) rules << "argc " << *answer.when_count << '\n';
      rules << "out " << hex(answer.output) << '\n' << "exit " << answer.exit_code << '\n';
    }
    return *this;
  }
  // Installs the tool that always prints `output` and exits with `exit_code`.
  const FakeTool& answer(const std::string& output, int exit_code = 0) const {
    return answer(std::vector<FakeAnswer>{{{}, std::nullopt, output, exit_code}});
  }

  // The arguments of every run so far, one run a line, every argument in
  // brackets: "[-n][-c][1]\n".
  std::string calls() const {
    std::ifstream in(folder_ / (name_ + ".args"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path program() const {
#ifdef _WIN32
    return folder_ / (name_ + ".exe");
#else
    return folder_ / name_;
#endif
  }

 private:
  static std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
    return out;
  }

  std::filesystem::path folder_;
  std::string name_;
};

}  // namespace vyk::testing
