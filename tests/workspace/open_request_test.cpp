/*
 * Pins down the JSON text and the rules of the request and reply values without touching a file.
 * Values are encoded to exact strings, so key order and left-out keys count, and decoded from good
 * and malformed text. Decoding checks form and types and names the key at fault, while validate()
 * separately judges the version, the paths and the window option. Tables of cases carry the exact
 * message expected for each input.
 */
#include "core/workspace/open_request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/model/error.hpp"
#include "tests/support/error_text.hpp"

namespace vell {
namespace {

using test::vellErrorText;

TEST(OpenRequestJson, RequestEncodesItsFieldsAndLeavesOutAnAbsentWindow) {
  EXPECT_EQ(encodeJson(WorkspaceOpenRequest::make("/work/repo", WorkspaceDestination::reuse)),
            R"({"version":1,"repository":"/work/repo","destination":"reuse"})");
  // Quotes inside a path are escaped, and the window key appears only when a value is set.
  EXPECT_EQ(encodeJson(WorkspaceOpenRequest::make("/a \"b\"", WorkspaceDestination::tab, "/w")),
            R"({"version":1,"repository":"/a \"b\"","destination":"tab","windowRepository":"/w"})");
}

TEST(OpenRequestJson, RequestRoundTripsAndReadsNullAsAbsent) {
  const WorkspaceOpenRequest request = WorkspaceOpenRequest::make("/r/仓库", WorkspaceDestination::window);
  EXPECT_EQ(decodeWorkspaceOpenRequest(encodeJson(request)), request);
  // Keys may come in a different order, unknown ones are skipped, and null reads as absent for the
  // optional window. Version 7 decodes as well: refusing it is left to validate().
  const WorkspaceOpenRequest decoded = decodeWorkspaceOpenRequest(
      R"( {"destination":"tab","repository":"/r","version":7,"windowRepository":null,"extra":[1]} )");
  EXPECT_EQ(decoded, (WorkspaceOpenRequest{.version = 7,
                                           .repository = "/r",
                                           .destination = WorkspaceDestination::tab,
                                           .windowRepository = std::nullopt}));
}

TEST(OpenRequestJson, MalformedFilesAreRefusedWithTheKeyNamed) {
  // Pairs each text with the message it must give. A null version counts as missing, while "1",
  // true and 1.5 are there but of the wrong type. "Tab" has the right type yet is no known value,
  // as case matters. A byte that is not UTF-8 makes the whole text invalid JSON.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "打开请求不是有效的 JSON。"},
      {R"({"version":1,"repository":"/r","destination":"reuse"} x)", "打开请求不是有效的 JSON。"},
      {"[1]", "打开请求必须是 JSON 对象。"},
      {R"({"repository":"/r","destination":"reuse"})", "打开请求缺少键：version。"},
      {R"({"version":null,"repository":"/r","destination":"reuse"})", "打开请求缺少键：version。"},
      {R"({"version":"1","repository":"/r","destination":"reuse"})", "打开请求的键类型错误：version。"},
      {R"({"version":true,"repository":"/r","destination":"reuse"})", "打开请求的键类型错误：version。"},
      {R"({"version":1.5,"repository":"/r","destination":"reuse"})", "打开请求的键类型错误：version。"},
      {R"({"version":1,"repository":5,"destination":"reuse"})", "打开请求的键类型错误：repository。"},
      {R"({"version":1,"repository":"/r","destination":"Tab"})", "打开请求的键取值无效：destination。"},
      {R"({"version":1,"repository":"/r","destination":"tab","windowRepository":1})",
       "打开请求的键类型错误：windowRepository。"},
      {"{\"version\":1,\"repository\":\"/\xff\",\"destination\":\"tab\"}", "打开请求不是有效的 JSON。"},
  };
  for (const auto& c : cases) {
    // The text is streamed into the failure output, as several cases share one message.
    EXPECT_EQ(vellErrorText([&] { (void)decodeWorkspaceOpenRequest(c.text); }), c.message) << c.text;
  }
}

TEST(OpenRequestJson, PathsThatAreNotUtf8AreRefusedNotAltered) {
  // The JSON text could not carry this byte unchanged, and a replacement character would name a
  // different folder, so encoding fails instead.
  EXPECT_EQ(vellErrorText([] { (void)encodeJson(WorkspaceOpenRequest::make("/a\xff", WorkspaceDestination::reuse)); }),
            "打开请求含有不是有效 UTF-8 的文本，无法写成 JSON。");
}

TEST(OpenRequestValidation, VersionFirstThenPathsAndWindow) {
  // Fills the fields directly and skips make(), so that invalid combinations reach validate() and
  // other versions than 1 can be tried.
  const auto request = [](std::int64_t version, std::string repository, WorkspaceDestination destination,
                          std::optional<std::string> window) {
    return WorkspaceOpenRequest{.version = version,
                                .repository = std::move(repository),
                                .destination = destination,
                                .windowRepository = std::move(window)};
  };
  using enum WorkspaceDestination;
  const std::string protocol = "vell-cli 与 Vell.app 的协议版本不匹配。";
  const std::string paths = "打开请求的工作树路径或窗口选项无效。";
  // The first case breaks several rules at once and must report the version. Strings with a NUL
  // are built with their length: without the 4, "/a\0b" would end at "/a" and be a valid path. A
  // window path is accepted only with the tab destination, and only if it is absolute.
  const struct {
    WorkspaceOpenRequest request;
    std::string message;
  } cases[] = {
      {request(2, "relative", window, "/w"), protocol},
      {request(0, "/r", reuse, std::nullopt), protocol},
      {request(1, "relative", reuse, std::nullopt), paths},
      {request(1, "", reuse, std::nullopt), paths},
      {request(1, std::string("/a\0b", 4), reuse, std::nullopt), paths},
      {request(1, "/r", tab, "w"), paths},
      {request(1, "/r", tab, std::string("/w\0", 3)), paths},
      {request(1, "/r", window, "/w"), paths},
      {request(1, "/r", reuse, "/w"), paths},
      {request(1, "/r", tab, "/w"), "<no error>"},
      {request(1, "/r", tab, std::nullopt), "<no error>"},
      {request(1, "/", window, std::nullopt), "<no error>"},
  };
  for (const auto& c : cases) {
    // gtest evaluates the streamed part only when the check fails, so the passing cases do not
    // encode the request.
    EXPECT_EQ(vellErrorText([&] { c.request.validate(); }), c.message) << encodeJson(c.request);
  }
}

TEST(OpenReplyJson, ResultFormLeavesOutAbsentPathsAndReadsBackTheSame) {
  // One optional path is set and the other is not, so a single text shows both a written and a
  // left-out key.
  const WorkspaceOpenResult result{.repository = "/r",
                                   .mainRepository = std::nullopt,
                                   .selectedWorktree = "/r-wt",
                                   .presentation = WorkspaceOpenResult::Presentation::focused,
                                   .windowID = "5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34",
                                   .tabCount = 3};
  const std::string reply = encodeJson(WorkspaceOpenReply::withResult(result));
  // The compiler joins the two raw literals into one string, so no line break is expected in the
  // JSON.
  EXPECT_EQ(reply, R"({"result":{"repository":"/r","selectedWorktree":"/r-wt","presentation":"focused",)"
                   R"("windowID":"5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34","tabCount":3}})");
  EXPECT_EQ(decodeWorkspaceOpenReply(reply), WorkspaceOpenReply::withResult(result));
  EXPECT_EQ(encodeJson(WorkspaceOpenReply::withError("不行")), R"({"error":"不行"})");
}

TEST(OpenReplyJson, BothNeitherAndLowerCaseWindowIds) {
  // An empty object is a legal reply to the decoder; acting on a reply that says nothing is left
  // to the caller.
  const WorkspaceOpenReply neither = decodeWorkspaceOpenReply("{}");
  EXPECT_FALSE(neither.result);
  EXPECT_FALSE(neither.error);
  // With both forms present neither is dropped: the error stays readable next to the result.
  const WorkspaceOpenReply both = decodeWorkspaceOpenReply(
      R"({"error":"e","result":{"repository":"/r","presentation":"tab",)"
      R"("windowID":"5b0f1c52-3d1e-4e8a-9c61-2f1a7e0d9b34","tabCount":1,"mainRepository":null}})");
  ASSERT_TRUE(both.result);
  EXPECT_EQ(both.error, "e");
  // Decoding brings the id to upper case, so ids written in either case compare equal as text.
  EXPECT_EQ(both.result->windowID, "5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34");
  EXPECT_EQ(both.result->mainRepository, std::nullopt);
}

TEST(OpenReplyJson, MalformedRepliesNameTheirKey) {
  // The inner fields without braces and without windowID. Put between the braces alone it lacks
  // just that key; the cases that add a bad id then fail on the id.
  const std::string good = R"("repository":"/r","presentation":"tab","tabCount":1)";
  // The text is a std::string because some cases are joined from `good`. Nested keys are reported
  // with their path, as in result.windowID. One id is a single digit short in its last group. The
  // huge tabCount is a whole number, so its type passes, but it is out of range and the value is
  // refused.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{", "打开回复不是有效的 JSON。"},
      {"null", "打开回复必须是 JSON 对象。"},
      {R"({"error":3})", "打开回复的键类型错误：error。"},
      {R"({"result":"ok"})", "打开回复的键类型错误：result。"},
      {R"({"result":{"presentation":"tab","windowID":"5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34","tabCount":1}})",
       "打开回复缺少键：result.repository。"},
      {R"({"result":{)" + good + "}}", "打开回复缺少键：result.windowID。"},
      {R"({"result":{)" + good + R"(,"windowID":"not-a-uuid"}})", "打开回复的键取值无效：result.windowID。"},
      {R"({"result":{)" + good + R"(,"windowID":"5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B3"}})",
       "打开回复的键取值无效：result.windowID。"},
      {R"({"result":{"repository":"/r","presentation":"shown","tabCount":1,)"
       R"("windowID":"5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34"}})",
       "打开回复的键取值无效：result.presentation。"},
      {R"({"result":{"repository":"/r","presentation":"tab","tabCount":"1",)"
       R"("windowID":"5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34"}})",
       "打开回复的键类型错误：result.tabCount。"},
      {R"({"result":{"repository":"/r","presentation":"tab","tabCount":18446744073709551615,)"
       R"("windowID":"5B0F1C52-3D1E-4E8A-9C61-2F1A7E0D9B34"}})",
       "打开回复的键取值无效：result.tabCount。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vellErrorText([&] { (void)decodeWorkspaceOpenReply(c.text); }), c.message) << c.text;
  }
}

}  // namespace
}  // namespace vell
