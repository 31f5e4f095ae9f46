#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "web/LocalAccounts.h"

extern char** environ;

namespace quelvane {
namespace {

// The checks run in a child process of this same program with PAM redirected by pam_wrapper to a
// service file of the test's own, backed by pam_matrix's password file.
constexpr char kChildVariable[] = "QUELVANE_PAM_CHILD";
constexpr char kService[] = "quelvane-test";
constexpr char kWrapper[] = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
constexpr char kMatrix[] = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
constexpr char kFailDelay[] = "/lib/x86_64-linux-gnu/security/pam_faildelay.so";
constexpr char kDeny[] = "/lib/x86_64-linux-gnu/security/pam_deny.so";

bool InChild() {
  return std::getenv(kChildVariable) != nullptr;
}

// Runs the PamChild tests of this program under pam_wrapper; returns the exit status.
int RunChild(const std::string& serviceDir) {
  std::vector<std::string> variables = {
      std::string(kChildVariable) + "=1",
      std::string("LD_PRELOAD=") + kWrapper,
      "PAM_WRAPPER=1",
      "PAM_WRAPPER_SERVICE_DIR=" + serviceDir,
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (!variable.starts_with("LD_PRELOAD=") && !variable.starts_with("PAM_WRAPPER")) {
      variables.push_back(variable);
    }
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=PamChild.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Pam, ChecksLocalAccountsThroughPam) {
  if (InChild()) GTEST_SKIP() << "runs the checks, not the child";
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "pam_wrapper loads PAM with RTLD_DEEPBIND, which AddressSanitizer refuses";
#endif
  for (const char* file : {kWrapper, kMatrix, kFailDelay, kDeny}) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
  }
  test::TempDir tmp;
  test::WriteFile(tmp / "passdb", "alice:secret:quelvane-test\nbob:secret:other-service\n");
  // The failure delay asks for 100 seconds: a failed check that honoured it would keep the test
  // from finishing.
  test::WriteFile(tmp / kService, std::string("auth optional ") + kFailDelay +
                                      " delay=100000000\n"
                                      "auth required " +
                                      kMatrix + " passdb=" + tmp / "passdb" +
                                      "\n"
                                      "account required " +
                                      kMatrix + " passdb=" + tmp / "passdb" + "\n");
  // Unknown services fall back to "other", which denies, as on a real system.
  test::WriteFile(tmp / "other",
                  std::string("auth required ") + kDeny + "\naccount required " + kDeny + "\n");
  EXPECT_EQ(RunChild(tmp.path()), 0);
}

TEST(PamChild, AnswersAndFailuresReturnAtOnce) {
  if (!InChild()) GTEST_SKIP() << "runs only under pam_wrapper";
  PamLocalAccounts accounts(kService);
  struct Case {
    std::string Name;
    std::string Password;
    bool Valid;
  };
  const Case cases[] = {
      {"alice", "secret", true},   {"alice", "wrong", false},
      {"alice", "", false},        {"alice", std::string("secret\0x", 8), false},
      {"bob", "secret", false},  // valid password, but not allowed for this service
      {"nobody", "secret", false}, {"", "secret", false},
  };
  for (const Case& c : cases) EXPECT_EQ(accounts.Check(c.Name, c.Password), c.Valid) << c.Name;
  EXPECT_FALSE(PamLocalAccounts("no-such-service").Check("alice", "secret"));
}

TEST(PamChild, ConcurrentChecksKeepTheirOwnAnswers) {
  if (!InChild()) GTEST_SKIP() << "runs only under pam_wrapper";
  PamLocalAccounts accounts(kService);
  std::vector<int> wrongAnswers(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool good = (i + t) % 2 == 0;
        if (accounts.Check("alice", good ? "secret" : "bad") != good) ++wrongAnswers[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongAnswers, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quelvane
