// The pull records: the strategies' raw values and labels, and the tracked source's equality.
#include "core/model/pull_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell {
namespace {

TEST(PullRecordsTest, StrategiesReadOnlyTheirExactRawValues) {
  std::vector<std::string> labels;
  std::vector<std::string> raws;
  for (const PullStrategy strategy : allCases<PullStrategy>()) {
    labels.emplace_back(label(strategy));
    raws.emplace_back(rawValue(strategy));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"仅快进", "Merge", "Rebase"}));
  EXPECT_EQ(raws, (std::vector<std::string>{"fastForward", "merge", "rebase"}));
  EXPECT_EQ(fromRawValue<PullStrategy>("rebase"), PullStrategy::rebase);
  for (const char* text : {"Merge", "fastforward", " merge", "merge ", ""}) {
    EXPECT_FALSE(fromRawValue<PullStrategy>(text).has_value()) << text;
  }
}

TEST(PullRecordsTest, SourcesDifferingOnlyInTheTrackingRefDiffer) {
  const PullSource source{
      .remote = "origin", .branchRef = "refs/heads/main", .trackingRef = "refs/remotes/origin/main"};
  PullSource other = source;
  EXPECT_EQ(source, other);
  EXPECT_EQ(std::hash<PullSource>{}(source), std::hash<PullSource>{}(other));
  other.trackingRef = "refs/remotes/origin/main2";
  EXPECT_NE(source, other);
  // Names git holds compare byte for byte: a decomposed spelling is another remote.
  other = source;
  other.remote = "caf\u00e9";
  PullSource decomposed = source;
  decomposed.remote = "cafe\u0301";
  EXPECT_NE(other, decomposed);
}

}  // namespace
}  // namespace vell
