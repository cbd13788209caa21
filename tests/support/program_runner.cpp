// Fork and exec of the program with pipes on both standard streams.
#include "tests/support/program_runner.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <csignal>
#include <stdexcept>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The inherited environment without NO87 and BINSLIDE_ENGINE (unless left
// out), then the extra entries.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extraEnvironment,
                                          bool inherit = true) {
  std::vector<std::string> environment;
  for (char** entry = inherit ? environ : nullptr; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "NO87=", 5) != 0 && std::strncmp(*entry, "BINSLIDE_ENGINE=", 16) != 0) {
      environment.emplace_back(*entry);
    }
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  return environment;
}

// The commands the tests start (shells above all) run in the C locale: the
// caller's may name one this machine does not have (ssh forwards the client's
// LANG and LC_*), and bash then warns on a standard error the tests read.
// The locale the extra entries set, if any, stands.
std::vector<std::string> InPlainLocale(std::vector<std::string> environment,
                                       const std::vector<std::string>& extraEnvironment) {
  const auto setsAll = [](const std::string& entry) { return entry.starts_with("LC_ALL="); };
  if (std::any_of(extraEnvironment.begin(), extraEnvironment.end(), setsAll)) return environment;
  std::erase_if(environment, setsAll);
  environment.insert(environment.begin(), "LC_ALL=C");
  return environment;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramResult RunProgramScripted(const std::string& input, const std::string& workingDirectory,
                                 const std::vector<std::string>& extraEnvironment,
                                 const ChildSetup& setup) {
  std::vector<std::string> environment = ChildEnvironment(extraEnvironment, setup.inheritEnvironment);
  const std::vector<char*> envp = PointersTo(environment);

  // An ordinary user may not reach the build tree (a clone in a private
  // directory), so that run starts a copy placed in its working directory.
  std::string binary = BINSLIDE_BINARY;
  if (setup.asOrdinaryUser) {
    const std::filesystem::path copy = std::filesystem::path(workingDirectory) / ".binslide-under-test";
    std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    binary = copy.string();
  }

  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    if (setup.asOrdinaryUser && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0) {
        ::_exit(125);
      }
    }
    const auto setLimit = [](int resource, long bytes) {
      const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
      if (bytes >= 0 && ::setrlimit(resource, &limit) != 0) ::_exit(124);
    };
    setLimit(RLIMIT_FSIZE, setup.fileSizeLimit);
    setLimit(RLIMIT_STACK, setup.stackLimit);
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    char* argv[] = {binary.data(), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);

  ProgramResult result;
  std::size_t sent = 0;
  int writeFd = toChild[1];
  if (input.empty()) {
    ::close(writeFd);
    writeFd = -1;
  }
  for (;;) {
    pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {writeFd, POLLOUT, 0}};
    if (::poll(fds, writeFd >= 0 ? 2 : 1, 60000) <= 0) {
      ::kill(pid, SIGKILL);  // hung: the missing exit status fails the test
      break;
    }
    if (writeFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(writeFd, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 || sent == input.size()) {
        ::close(writeFd);
        writeFd = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (writeFd >= 0) ::close(writeFd);
  ::close(fromChild[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

CommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                         const std::vector<std::string>& extraEnvironment, const CommandSetup& setup) {
  std::vector<std::string> environment = InPlainLocale(ChildEnvironment(extraEnvironment), extraEnvironment);
  const std::vector<char*> envp = PointersTo(environment);
  std::vector<std::string> argumentCopies = arguments;
  const std::vector<char*> argv = PointersTo(argumentCopies);

  // A command that ends before it has read all its input must not end the
  // test with it; the command itself starts with SIGPIPE as a shell gives it.
  std::signal(SIGPIPE, SIG_IGN);
  int toInput[2], toOutput[2], toErrors[2];
  if (::pipe2(toInput, O_CLOEXEC) != 0 || ::pipe2(toOutput, O_CLOEXEC) != 0 || ::pipe2(toErrors, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (setup.standardInput) {
      ::dup2(toInput[0], STDIN_FILENO);
    } else {
      const int nothing = ::open("/dev/null", O_RDONLY);
      ::dup2(nothing, STDIN_FILENO);
    }
    ::dup2(toOutput[1], STDOUT_FILENO);
    ::dup2(toErrors[1], STDERR_FILENO);
    if (setup.asOrdinaryUser && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0) {
        ::_exit(125);
      }
    }
    std::signal(SIGPIPE, SIG_DFL);
    // Only the three standard streams, as a shell gives a command: the test
    // process may hold others without close-on-exec.
    ::close_range(3, ~0U, 0);
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(toInput[0]);
  ::close(toOutput[1]);
  ::close(toErrors[1]);

  CommandResult result;
  // The command's input is written as it takes it, while both its outputs
  // are read: a command that reads all before it writes, and one that
  // writes before it reads, both go on.
  const std::string input = setup.standardInput.value_or("");
  std::size_t sent = 0;
  int inputFd = toInput[1];
  if (input.empty()) {
    ::close(inputFd);
    inputFd = -1;
  }
  pollfd fds[3] = {{toOutput[0], POLLIN, 0}, {toErrors[0], POLLIN, 0}, {inputFd, POLLOUT, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  while (open > 0) {
    fds[2].fd = inputFd;  // poll skips it when -1
    if (::poll(fds, 3, 60000) <= 0) {
      ::kill(pid, SIGKILL);  // hung: the missing exit status fails the test
      break;
    }
    if (inputFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(inputFd, input.data() + sent, std::min<std::size_t>(input.size() - sent, 65536));
      if (n > 0) sent += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EINTR) || sent == input.size()) {
        ::close(inputFd);
        inputFd = -1;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      ::close(fds[k].fd);
      fds[k].fd = -1;  // poll skips it from now on
      --open;
    }
  }
  if (inputFd >= 0) ::close(inputFd);
  for (int k = 0; k < 2; ++k) {
    if (fds[k].fd >= 0) ::close(fds[k].fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}
