// The ref locks that a stash or an integration on main refuses before it changes anything, each with
// the refusal's text: git would fail only half-way through with either held.
#pragma once

namespace vell::test {

struct HeldRefLock {
  const char* lock;  // below .git
  const char* error;
};

inline constexpr HeldRefLock kHeldRefLocks[] = {
    {"HEAD.lock", "Git HEAD.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。"},
    {"refs/heads/main.lock", "Git refs/heads/main.lock 已存在，请等待其他操作完成。Vell 不会删除锁文件。"},
};

}  // namespace vell::test
