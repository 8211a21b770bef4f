/*
 * Turns the source of a comparison into the captions of its two sides, by visiting the variant
 * with one lambda per alternative. Ids are shortened, and a side without an id gets a fixed text.
 */
#include "core/model/comparison_records.hpp"

#include "core/model/messages.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

constexpr std::size_t kShortIdLength = 8;  // characters of an id in a caption

// Inherits the call operators of its lambdas, so overload resolution picks the one for the
// alternative held. An alternative added to FileComparisonSource without a lambda here fails to
// compile.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

ComparisonLabels labels(const FileComparisonSource& source) {
  using namespace messages;
  return std::visit(
      Overloaded{
          [](const IndexComparison& index) {
            // Emptiness is tested first, because an empty head would otherwise give the prefix
            // with nothing after it.
            return ComparisonLabels{.left = index.head.empty() ? std::string(kComparisonBeforeFirstCommit)
                                                               : std::string(kComparisonHeadPrefix) +
                                                                     graphemePrefix(index.head, kShortIdLength),
                                    .right = std::string(kComparisonIndex)};
          },
          [](const CommitComparison& commit) {
            return ComparisonLabels{.left = commit.parent ? std::string(kComparisonParentPrefix) +
                                                                graphemePrefix(*commit.parent, kShortIdLength)
                                                          : std::string(kComparisonRootCommit),
                                    .right = graphemePrefix(commit.oid, kShortIdLength)};
          },
          [](const WorkingComparison&) {
            return ComparisonLabels{.left = std::string(kComparisonIndex),
                                    .right = std::string(kComparisonWorkingTree)};
          },
      },
      source);
}

}  // namespace vell
