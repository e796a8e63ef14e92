/*
 * Checks the command line of devicesim at two levels. The parser tests call parseCommandLine in
 * this process and look at the options or the error text it fills in. The program tests start the
 * built binary through Program, read its output by pipe and judge its exit code. One of them also
 * logs on over the network, before and after a timed password change, using the address and port
 * the program prints first.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "../xcmplus/recorder.h"
#include "build_paths.h"
#include "command_line.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace {

using devicesim::CommandLine;
using devicesim::CommandLineResult;

// Puts a program name in front, as argv[0] would be, so the tests list real arguments only. args
// is a copy and can be changed freely.
CommandLineResult parse(std::vector<const char*> args, CommandLine& line, std::string& error) {
  args.insert(args.begin(), "devicesim");
  return devicesim::parseCommandLine(static_cast<int>(args.size()), args.data(), line, error);
}

TEST(DevicesimCommandLine, ReadsAccountsPasswordChangesAndExportAccounts) {
  CommandLine line;
  std::string error;
  ASSERT_EQ(parse({"--password-after", "3:2:bo:new:pass", "--camera-level", "3:bo:3", "--user", "ann:a:1",
                   "--user", "bo:b:2", "--cameras", "3", "--recorder", "--camera-rights", "2:ann:210000",
                   "--camera-rights", "3:ann:FFFFFFFF", "--camera-level", "4:ann:2", "--password-after",
                   "0:4:bo:", "--export-account", "2:ftp:unready:Vault:10.0.0.5:out:/v:ftp://10.0.0.5:21/v",
                   "--export-account", "2:cloud:ready:Drop:::/d:", "--replay-status", "403"},
                  line, error),
            CommandLineResult::Run)
      << error;
  const devicesim::SimulatorOptions& o = line.options;
  ASSERT_EQ(line.passwordChanges.size(), 2u);
  // Only the first three colons of "3:2:bo:new:pass" separate fields; the rest is the password,
  // colon included. An empty rest, as in "0:4:bo:", is an empty password, not an error.
  EXPECT_EQ(line.passwordChanges[0].afterSeconds, 3u);
  EXPECT_EQ(line.passwordChanges[0].device, 2u);
  EXPECT_EQ(line.passwordChanges[0].user, "bo");
  EXPECT_EQ(line.passwordChanges[0].password, "new:pass");
  EXPECT_EQ(line.passwordChanges[1].password, "");
  EXPECT_EQ(o.cameraLevels.at(3).at("bo"), 3u);
  EXPECT_EQ(o.cameraLevels.at(4).at("ann"), 2u);
  // --user replaced the default accounts; ann holds her words on cameras 2 and 3 only.
  ASSERT_EQ(o.users.size(), 2u);
  // The rights are read as hexadecimal without a prefix, so 210000 becomes 0x210000.
  EXPECT_EQ(o.users[0].cameraRights, (std::map<uint16_t, uint32_t>{{2, 0x210000}, {3, 0xFFFFFFFF}}));
  EXPECT_TRUE(o.users[1].cameraRights.empty());
  ASSERT_EQ(o.exportAccounts.at(2).size(), 2u);
  // The target is the last field and keeps its own colons, so the whole ftp address survives the
  // split.
  const devicesim::ExportAccount& vault = o.exportAccounts.at(2)[0];
  EXPECT_EQ(vault.code, 1u);
  EXPECT_FALSE(vault.ready);
  EXPECT_EQ(vault.name, "Vault");
  EXPECT_EQ(vault.host, "10.0.0.5");
  EXPECT_EQ(vault.folder, "out");
  EXPECT_EQ(vault.path, "/v");
  EXPECT_EQ(vault.target, "ftp://10.0.0.5:21/v");
  // Host, folder and target may be left empty, while the refused cases below show that the name
  // may not.
  const devicesim::ExportAccount& drop = o.exportAccounts.at(2)[1];
  EXPECT_EQ(drop.code, 2u);
  EXPECT_TRUE(drop.ready);
  EXPECT_EQ(drop.host, "");
  EXPECT_EQ(drop.target, "");
  EXPECT_FALSE(o.exportAccounts.contains(1));
  EXPECT_EQ(o.faults.replayStatus, 403u);
}

TEST(DevicesimCommandLine, RefusesMalformedValuesInOneLine) {
  // Each entry breaks one rule. 4294967296 is 2^32 and 100000000 in hexadecimal is the same
  // number, so both are one past what 32 bits hold. Signs, spaces and trailing characters are
  // refused too. Replacing the accounts with bo makes the earlier mention of ann invalid.
  const std::vector<std::vector<const char*>> cases = {
      {"--password-after"},
      {"--password-after", "3:1:user"},
      {"--password-after", "x:1:user:p"},
      {"--password-after", "-1:1:user:p"},
      {"--password-after", "+1:1:user:p"},
      {"--password-after", "4294967296:1:user:p"},
      {"--password-after", "3:0:user:p"},
      {"--password-after", "3:3:user:p"},            // two cameras
      {"--password-after", "3:1::p"},
      {"--password-after", "3:1:nobody:p"},
      {"--password-after", "3:1:ann:p", "--user", "bo:b:1"},
      {"--camera-level", "1:user:0"},
      {"--camera-level", "1:user:4"},
      {"--camera-level", "1:user:2x"},
      {"--camera-level", "1:user: 2"},
      {"--camera-level", "1:user:2:3"},
      {"--camera-level", "1:user"},
      {"--camera-level", "0:user:2"},
      {"--camera-level", "3:user:2"},
      {"--camera-level", "1:nobody:2"},
      {"--camera-rights", "1:user:210000"},          // no recorder
      {"--recorder", "--camera-rights", "3:user:210000"},
      {"--recorder", "--camera-rights", "0:user:210000"},
      {"--recorder", "--camera-rights", "1:user:21000g"},
      {"--recorder", "--camera-rights", "1:user:100000000"},
      {"--recorder", "--camera-rights", "1:user:"},
      {"--recorder", "--camera-rights", "1:nobody:1"},
      {"--export-account", "1:ftp:ready:A:h:f:p"},
      {"--export-account", "1:smb:ready:A:h:f:p:t"},
      {"--export-account", "1:ftp:yes:A:h:f:p:t"},
      {"--export-account", "1:ftp:ready::h:f:p:t"},
      {"--export-account", "0:ftp:ready:A:h:f:p:t"},
      {"--export-account", "3:ftp:ready:A:h:f:p:t"},
      {"--export-account", "1:ftp:ready:A:h:f:p:t", "--export-account", "1:ftp:ready:B:h:f:p:t",
       "--export-account", "1:ftp:ready:C:h:f:p:t", "--export-account", "1:ftp:ready:D:h:f:p:t",
       "--export-account", "1:ftp:ready:E:h:f:p:t"},
      {"--replay-status", "99"},
      {"--replay-status", "600"},
      {"--replay-status", "403x"},
      {"--replay-status", ""},
      {"--bogus"},
  };
  for (const auto& args : cases) {
    // A fresh line for each case keeps options of an earlier one from deciding the result.
    CommandLine line;
    std::string error;
    std::string text;
    for (const char* a : args) text += std::string(a) + " ";
    EXPECT_EQ(parse(args, line, error), CommandLineResult::Bad) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << text;
  }
  // Devices and accounts count once every argument is read, and four accounts is the limit.
  CommandLine line;
  std::string error;
  // Device 4 and ann are named before --cameras, --recorder and --user make them exist, so this
  // fails if the checks run during reading.
  EXPECT_EQ(parse({"--camera-level", "4:ann:1", "--password-after", "1:3:ann:p", "--recorder", "--camera-rights",
                   "3:ann:1", "--cameras", "3", "--user", "ann:a:1"},
                  line, error),
            CommandLineResult::Run)
      << error;
  EXPECT_EQ(parse({"--export-account", "1:ftp:ready:A:h:f:p:t", "--export-account", "1:ftp:ready:B:h:f:p:t",
                   "--export-account", "1:ftp:ready:C:h:f:p:t", "--export-account", "1:ftp:ready:D:h:f:p:t"},
                  line, error),
            CommandLineResult::Run)
      << error;
  EXPECT_EQ(parse({"--help"}, line, error), CommandLineResult::Help);
}

// The devicesim program, started with the arguments; its output is read through a pipe.
class Program {
 public:
  // If a pipe cannot be made, pid_ stays -1 and the streams stay null, which the reading methods
  // treat as the end of output.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      // The pointers lead into path and args, which stay alive until execv replaces the process.
      // execv needs the closing null.
      std::vector<char*> argv;
      std::string path = VIRESKA_BINARY_DIR "/tools/devicesim/devicesim";
      argv.push_back(path.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process.
      _exit(127);
    }
    // The parent must close its write ends, or reading would never reach the end after the child
    // exits.
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    err_ = fdopen(err[0], "r");
  }
  ~Program() {
    // kill with -1 would signal every process it may reach, so this runs only for a child not yet
    // waited for.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
    if (err_) fclose(err_);
  }
  // The next line of its output or its errors; empty at the end.
  std::string outLine() { return readLine(out_); }
  // Blocks until the program closes its error stream, so it suits a program that ends by itself. A
  // blank line still holds its newline and does not stop the loop.
  std::string errors() {
    std::string all;
    for (std::string l = readLine(err_); !l.empty(); l = readLine(err_)) all += l;
    return all;
  }
  // Its exit code once it ends by itself, or after SIGTERM when stop is set.
  int wait(bool stop) {
    if (stop) kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The number may be reused once the child is reaped; clearing it keeps the destructor from
    // signalling a stranger.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // The newline stays in the result. A line over 511 characters comes back in pieces.
  static std::string readLine(FILE* f) {
    char buffer[512];
    return f && std::fgets(buffer, sizeof buffer, f) ? buffer : "";
  }
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

// Uses a new client on every call, so each one logs on with the password in its own url. Without a
// reply the result is 0xFFFFFFFF, which cannot pass for the 0 of success.
uint32_t positionReadError(const std::string& url) {
  xcmplus::XcmClient client(url.c_str(), 0, 1);
  Recorder reply;
  client.sendRequest(0, 0x0bdf0c30, xcmplus::noPayload, &Recorder::callback, &reply);
  EXPECT_TRUE(reply.waitFor(1));
  return reply.count() ? reply.calls()[0].header.errorCode : 0xFFFFFFFF;
}

TEST(DevicesimProgram, ChangesAPasswordWhileItRuns) {
  Program program({"--cameras", "1", "--port", "0", "--http-port", "0", "--https-port", "0", "--scan-port", "0",
                   "--loop-frames", "2", "--profile", "h264:64x64@5", "--password-after", "2:1:service:fresh"});
  const std::string first = program.outLine();
  unsigned port = 0;
  char address[32] = {};
  // 31 characters and the terminator fill address exactly; the result 2 means that both address
  // and port were read.
  ASSERT_EQ(std::sscanf(first.c_str(), "Camera 1 at %31[^:]: protocol %u", address, &port), 2) << first;
  const std::string at = std::string(address) + ":" + std::to_string(port);
  // Has to finish within the two seconds before the password changes.
  EXPECT_EQ(positionReadError("xcm://service:service@" + at), 0u);
  // The change is announced once made; from then on only the new password logs on.
  std::string announced;
  while (announced.find("new password") == std::string::npos) {
    announced = program.outLine();
    // An empty line means the program has ended, so the test fails here instead of looping
    // forever.
    ASSERT_FALSE(announced.empty());
  }
  EXPECT_EQ(announced, "service has a new password on device 1\n");
  EXPECT_EQ(positionReadError("xcm://service:service@" + at), xcmplus::protocol::ERROR_ACCESS_DENIED);
  EXPECT_EQ(positionReadError("xcm://service:fresh@" + at), 0u);
  // A process killed by the signal would give -1, so 0 shows that the program handles SIGTERM and
  // exits normally.
  EXPECT_EQ(program.wait(true), 0);
}

TEST(DevicesimProgram, EndsWithCode2AndOneLineOnAMalformedValue) {
  Program program({"--camera-level", "1:service:9"});
  // Reading to the end comes first; wait then reaps the program without a signal.
  EXPECT_EQ(program.errors(), "devicesim: --camera-level wants N:NAME:LEVEL with level 1..3\n");
  EXPECT_EQ(program.wait(false), 2);
}

}  // namespace
