// A detached tmux session of 80x25 on a private server, for driving the real
// program as a person would: keys typed by name, the screen read back as text
// (and with colours), the cursor's position, and the program's exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TmuxSession {
  // Starts `command` (run by sh) in workingDirectory. The pane stays after the
  // program ends so its last screen and exit status can be read.
  TmuxSession(const std::string& command, const std::string& workingDirectory, int columns = 80,
              int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void SendKeys(const std::vector<std::string>& keyNames);  // tmux key names: Enter, Up, C-c, ...
  void SendText(const std::string& text);                   // typed literally
  void SendBytes(const std::vector<unsigned char>& bytes);  // raw bytes, as any terminal might send

  std::vector<std::string> Screen();          // one string per row, trailing blanks kept
  std::string ScreenWithColours();            // capture-pane -e
  struct Cursor {
    int row;     // 1-based
    int column;  // 1-based
    bool visible;
  };
  Cursor CursorState();
  bool Dead();
  int ExitStatus();  // of the program, once Dead()

  // Polls until the predicate holds over the screen; false on timeout.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& ready,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitUntilDead(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string Tmux(const std::string& arguments);  // runs tmux on this server, returns stdout
  pid_t PanePid();  // the process the pane was started with
  std::string socket;
};

// What the kernel shows of a process in the pane, so that a test can wait for
// the program to have done something instead of sleeping for a while: the
// bytes its read calls have returned so far (on a terminal, the keys it took),
// and whether it sleeps in poll(), which is where it waits for the next key.
std::uint64_t BytesReadBy(pid_t process);
bool SleepsInPoll(pid_t process);

std::string ShellQuote(const std::string& text);
