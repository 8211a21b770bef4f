// FakeAgent: the fake agent program (tests/support/fake_agent.cpp) copied into a fresh directory under
// a provider's name, with the scenario it follows and the record it leaves.
//
//   const test::FakeAgent agent("qoder", {{"answer", R"({"subject":"Add a","body":""})"}});
//   const CommitMessage message = AgentService().generate(AgentProvider::qoder, configurationFor(agent.path()),
//                                                         snapshot);
//   EXPECT_EQ(agent.record()["arguments"], ...);
//
// The directory and everything in it are removed with the object. Not copyable.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/temp_dir.hpp"

namespace vell::test {

class FakeAgent {
 public:
  // `name` starts with "codex", "qoder" or "grok"; the scenario is written as scenario.json beside it.
  explicit FakeAgent(std::string_view name, const nlohmann::json& scenario = nlohmann::json::object());

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] const TempDir& directory() const noexcept { return directory_; }

  // True once the program has run (its record exists).
  [[nodiscard]] bool ran() const;
  // What the program recorded when it last ran. Throws std::runtime_error when it has not run.
  [[nodiscard]] nlohmann::json record() const;
  // The "<child pid> <grandchild pid>" that a "grandchild" scenario wrote; waits up to `patience` for
  // them and gives {0, 0} when none came.
  [[nodiscard]] std::pair<int, int> waitForPids(std::chrono::milliseconds patience = std::chrono::seconds(30)) const;

 private:
  TempDir directory_;
  std::string path_;
};

// Copies the fake program to `path` with mode 0755, replacing what was there.
void installFakeAgent(const std::string& path);

// Waits (bounded) until a process that is not our child has gone; true when it has.
bool processEnds(int pid, std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace vell::test
