#include "core/platform/volume.hpp"

#include <gtest/gtest.h>
#include <linux/magic.h>

#include <cstdint>

#include "tests/support/temp_dir.hpp"

namespace vell {
namespace {

using detail::CaseRule;

TEST(Volume, OnlyFileSystemsKnownToKeepCaseAnswerSensitive) {
  struct Case {
    const char* name;
    std::uint64_t type;
    CaseRule rule;
  };
  const Case cases[] = {
      {"ext2/3/4", 0xEF53, CaseRule::perDirectory},
      {"f2fs", 0xF2F52010, CaseRule::perDirectory},
      {"tmpfs", 0x01021994, CaseRule::perDirectory},
      {"overlayfs", 0x794C7630, CaseRule::perDirectory},
      {"xfs", 0x58465342, CaseRule::kept},
      {"btrfs", 0x9123683E, CaseRule::kept},
      {"vfat", 0x4D44, CaseRule::folded},
      {"exfat", 0x2011BAB0, CaseRule::folded},
      {"ntfs", 0x5346544E, CaseRule::folded},
      {"ntfs3", 0x7366746E, CaseRule::folded},
      {"fuse and virtiofs", 0x65735546, CaseRule::unknown},
      {"nfs", 0x6969, CaseRule::unknown},
      {"smb2", 0xFE534D42, CaseRule::unknown},
      {"cifs", 0xFF534D42, CaseRule::unknown},
      {"9p", 0x01021997, CaseRule::unknown},
      {"vboxsf", 0x786F4256, CaseRule::unknown},
      {"ceph", 0x00C36400, CaseRule::unknown},
  };
  for (const Case& test : cases) EXPECT_EQ(detail::caseRuleOf(test.type), test.rule) << test.name;
}

TEST(Volume, GivesNoAnswerForAFileSystemItDoesNotKnowOrAMissingFolder) {
  const test::TempDir dir;
  // The suite's folder lies on a local Linux file system without case folding, or on a share.
  EXPECT_NE(caseSensitiveNames(dir.path()), std::optional<bool>(false));
  EXPECT_EQ(caseSensitiveNames(dir.path("missing")), std::nullopt);
  // procfs stands here for FUSE or a share: not known to keep case, so no answer.
  EXPECT_EQ(caseSensitiveNames("/proc"), std::nullopt);
}

}  // namespace
}  // namespace vell
