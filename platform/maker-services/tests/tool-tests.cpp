/*
 * Starts the built tool as a child with --register and a state folder, reads its "port=" line
 * through a pipe, checks that every maker host routes to that port and is trusted, and fetches
 * /myip over verified HTTPS. Then it sends SIGTERM and expects a clean exit with status 0.
 */
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "maker-services/maker-options.h"
#include "winhost/network.h"
#include "winhost/testing/scoped-host-root.h"

extern char** environ;

namespace MakerServices {
namespace {

TEST(MakerServicesTool, ServesEveryMakerHostUntilTerminated) {
  winhost::testing::ScopedHostRoot root;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes into the pipe, and the child closes its copy of the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string state = (root.path() / "services").string();
  const char* argv[] = {MAKER_SERVICES_TOOL, "--register", "--state-dir", state.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, MAKER_SERVICES_TOOL, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  char line[512] = {};
  // The tool prints this line only after the server is listening.
  ASSERT_TRUE(std::fgets(line, sizeof line, lines));
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "port=%d", &port), 1);

  for (const auto& host : MakerHostNames()) EXPECT_EQ(winhost::ResolveRoute(host, 443), port) << host;
  ASSERT_TRUE(winhost::GetTrustStore().extra_ca_file);
  httplib::SSLClient client("127.0.0.1", port);
  // The CA file comes from the trust store that --register filled.
  client.set_ca_cert_path(winhost::GetTrustStore().extra_ca_file->c_str());
  client.enable_server_certificate_verification(true);
  auto answer = client.Get("/myip");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Exit status 0 shows that the tool left sigwait and shut down normally instead of being killed
  // by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::fclose(lines);
}

}  // namespace
}  // namespace MakerServices
