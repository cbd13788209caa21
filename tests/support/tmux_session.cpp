// tmux driven through its command line, on a socket of its own per session.
#include "tests/support/tmux_session.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Turns each operation into a shell command for the tmux client and parses what it prints. The
// constructor starts the server with a configuration file, later calls reach it through the same
// socket path, and the destructor kills it before removing both files. The waiting methods ask
// again every 30 ms until a condition holds or the time is up. The last two functions bypass tmux
// and read a process's state from /proc.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

namespace {

// Throws only when the pipe cannot be opened. The command's exit status is dropped, so a failing
// command shows up as whatever it printed, often nothing.
std::string RunCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  ::pclose(pipe);
  return output;
}

int sessionCounter = 0;

}  // namespace

// The arguments go to the shell as they stand, so callers must quote any text that is not fixed.
std::string TmuxSession::Tmux(const std::string& arguments) {
  return RunCommand("tmux -S " + ShellQuote(socket) + " " + arguments + " 2>/dev/null");
}

TmuxSession::TmuxSession(const std::string& command, const std::string& workingDirectory, int columns,
                         int rows) {
  // The process id separates test programs running at once, the counter the sessions within one of
  // them.
  socket = "/tmp/binslide-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(++sessionCounter);
  // A configuration of our own, read before the pane starts: no status line
  // taking a row, the pane kept after the program ends, and a short Esc time
  // so tmux itself does not hold back a lone Esc.
  const std::string config = socket + ".conf";
  if (FILE* file = std::fopen(config.c_str(), "w")) {
    std::fputs("set -g status off\nset -g remain-on-exit on\nset -s escape-time 10\n", file);
    std::fclose(file);
  }
  // tmux reads the -f file only when its server starts, which this first command on the new socket
  // brings about.
  RunCommand("tmux -f " + ShellQuote(config) + " -S " + ShellQuote(socket) + " new-session -d -x " +
             std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
             ShellQuote(workingDirectory) + " " + ShellQuote(command) + " 2>/dev/null");
}

TmuxSession::~TmuxSession() {
  Tmux("kill-server");
  ::unlink(socket.c_str());
  ::unlink((socket + ".conf").c_str());
}

void TmuxSession::SendKeys(const std::vector<std::string>& keyNames) {
  std::string arguments = "send-keys -t 0";
  for (const auto& name : keyNames) arguments += " " + ShellQuote(name);
  Tmux(arguments);
}

// With -l tmux types the word Enter as five letters instead of pressing the key.
void TmuxSession::SendText(const std::string& text) { Tmux("send-keys -t 0 -l " + ShellQuote(text)); }

void TmuxSession::SendBytes(const std::vector<unsigned char>& bytes) {
  std::string arguments = "send-keys -t 0 -H";
  // Room for two hex digits and the terminating zero.
  char hex[4];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    arguments += " ";
    arguments += hex;
  }
  Tmux(arguments);
}

std::vector<std::string> TmuxSession::Screen() {
  // -N keeps the blanks at the end of each row, which tmux would otherwise trim.
  const std::string text = Tmux("capture-pane -p -N -t 0");
  std::vector<std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

std::string TmuxSession::ScreenWithColours() { return Tmux("capture-pane -p -e -N -t 0"); }

TmuxSession::Cursor TmuxSession::CursorState() {
  const std::string state = Tmux("display-message -p -t 0 '#{cursor_x} #{cursor_y} #{cursor_flag}'");
  Cursor cursor{};
  int flag = 0;
  std::istringstream(state) >> cursor.column >> cursor.row >> flag;
  // tmux counts from 0. If it printed nothing, the result is row 1, column 1, not visible.
  cursor.column += 1;
  cursor.row += 1;
  cursor.visible = flag != 0;
  return cursor;
}

// Tests only the first character, since the output ends in a newline; no output counts as not
// dead.
bool TmuxSession::Dead() { return Tmux("display-message -p -t 0 '#{pane_dead}'").rfind("1", 0) == 0; }

int TmuxSession::ExitStatus() {
  // The leading 0 keeps stoi from throwing on empty output: nothing gives 0, and 3 is read as 03,
  // still 3.
  return std::stoi("0" + Tmux("display-message -p -t 0 '#{pane_dead_status}'"));
}

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& ready,
                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready(Screen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // One last look after the deadline, so a screen that became ready during the final sleep still
  // counts, and a zero timeout checks once.
  return ready(Screen());
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&](const std::vector<std::string>& rows) {
        for (const auto& row : rows)
          if (row.find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

bool TmuxSession::WaitUntilDead(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Dead()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return Dead();
}

pid_t TmuxSession::PanePid() {
  return static_cast<pid_t>(std::stol("0" + Tmux("display-message -p -t 0 '#{pane_pid}'")));
}

std::uint64_t BytesReadBy(pid_t process) {
  std::ifstream io("/proc/" + std::to_string(process) + "/io");
  // The file holds pairs of a name and a number. If it cannot be opened the loop never runs and
  // the result is 0.
  for (std::string name; io >> name;) {
    std::uint64_t value = 0;
    io >> value;
    if (name == "rchar:") return value;
  }
  return 0;
}

bool SleepsInPoll(pid_t process) {
  const std::string proc = "/proc/" + std::to_string(process);
  std::ifstream stat(proc + "/stat");
  std::string skip, state;
  // pid, (name), state: the name of this program has no blanks.
  if (!(stat >> skip >> skip >> state) || state != "S") return false;
  std::string wchan;
  std::getline(std::ifstream(proc + "/wchan"), wchan);
  if (wchan.find("poll") != std::string::npos) return true;
  // A named wait other than poll settles the matter; an empty name or 0 tells nothing, so the
  // system call is tried next.
  if (!wchan.empty() && wchan != "0") return false;
  // A kernel that does not name where a process sleeps still tells which
  // system call it sleeps in.
  long call = -1;
  std::ifstream(proc + "/syscall") >> call;
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  // Some architectures, such as arm64, have no poll system call, and the C library's poll() uses
  // ppoll there.
  return call == SYS_ppoll;
}
