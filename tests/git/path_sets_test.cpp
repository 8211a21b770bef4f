// The private path sets and the reset-protection mark, and the shim cues that their failure cases use.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/model/error.hpp"
#include "core/process/process_runner.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using namespace std::chrono_literals;
using test::GitShim;
using test::TempRepo;

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ShimCuesTest : public testing::Test {
 protected:
  [[nodiscard]] ProcessRequest setKey(const std::string& value) const {
    return ProcessRequest{.executable = shim.path(),
                          .arguments = {"-C", repo.root(), "config", "--local", "vell.cue", value},
                          .directory = repo.root(),
                          .environment = {{"SSH_ASKPASS_REQUIRE", "never"}, {"GCM_INTERACTIVE", "Never"}}};
  }

  const TempRepo repo;
  const GitShim shim{repo.dir()};
};

TEST_F(ShimCuesTest, ExitAfterFailsOnceGitsEffectIsThere) {
  shim.cue({.pattern = "vell.cue", .action = GitShim::Action::exitAfter, .status = 3, .error = "late\n"});
  const CommandResult result = ProcessRunner{}.run(setKey("one"), {});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.errorText(), "late\n");
  EXPECT_EQ(repo.git({"config", "--local", "vell.cue"}), "one\n");
  const auto runs = shim.runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].environment.at("SSH_ASKPASS_REQUIRE"), "never");
  EXPECT_EQ(runs[0].environment.at("GCM_INTERACTIVE"), "Never");
}

TEST_F(ShimCuesTest, SleepAfterLeavesTimeToCancelAfterGitsEffect) {
  shim.cue({.pattern = "vell.cue", .action = GitShim::Action::sleepAfter, .seconds = 30});
  std::stop_source source;
  std::jthread stopper([&, config = repo.path(".git/config")](std::stop_token own) {
    while (!own.stop_requested() && fileText(config).find("cue = two") == std::string::npos) {
      std::this_thread::sleep_for(10ms);
    }
    source.request_stop();
  });
  EXPECT_EQ(test::vellErrorText([&] { ProcessRunner{}.run(setKey("two"), source.get_token()); }), "操作已取消。");
  EXPECT_EQ(repo.git({"config", "--local", "vell.cue"}), "two\n");
}

}  // namespace
}  // namespace vell
