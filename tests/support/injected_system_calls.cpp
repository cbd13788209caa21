// The program's system calls with faults injected where a plan says, and a
// record of every call while a plan is in force. Linking this file into a
// test program replaces runtime/system_calls.cpp: it defines every function
// declared there, so the real file is never taken from its library.
#include "tests/support/injected_system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <utility>

#include "runtime/system_calls.h"

namespace {

constexpr std::size_t kSystemCallKinds = std::size_t(SystemCall::StreamRead) + 1;

struct Injector {
  bool active = false;
  std::vector<FaultPlan> plans;
  std::vector<std::size_t> seen;  // per plan: calls of its kind so far
  // Per plan that interrupts every call, per kind: the next call goes through.
  std::vector<std::array<bool, kSystemCallKinds>> retrying;
  std::vector<RecordedCall> calls;
};
Injector gInjector;

// The effect planned for this call, if any; counts the call for every plan.
std::optional<FaultPlan> PlannedFor(SystemCall kind) {
  std::optional<FaultPlan> chosen;
  for (std::size_t i = 0; i < gInjector.plans.size(); ++i) {
    const FaultPlan& plan = gInjector.plans[i];
    if (plan.kind && *plan.kind != kind) continue;
    const std::size_t number = ++gInjector.seen[i];
    if (plan.callNumber == 0 && plan.effect == InjectedEffect::Interrupt) {
      bool& retrying = gInjector.retrying[i][std::size_t(kind)];
      retrying = !retrying;
      if (!retrying) continue;
    }
    if (!chosen && (plan.callNumber == 0 || plan.callNumber == number)) chosen = plan;
  }
  return chosen;
}

// Runs one call under the plans: real() makes the real call with a size
// (transfers may be asked to move less), and gives its result. A write passes
// its bytes, so that the record holds what really went.
template <typename Real>
long Call(SystemCall kind, RecordedCall record, std::size_t size, Real real, const void* written = nullptr) {
  if (!gInjector.active) return real(size);
  const std::optional<FaultPlan> plan = PlannedFor(kind);
  record.planned = plan.has_value();
  long result = 0;
  int savedErrno = 0;
  const bool transfer = kind == SystemCall::Read || kind == SystemCall::Write || kind == SystemCall::ConsoleWrite ||
                        kind == SystemCall::StreamRead;
  if (!plan) {
    result = real(size);
  } else if (plan->effect == InjectedEffect::Fail || plan->effect == InjectedEffect::Interrupt) {
    if (kind == SystemCall::Close) real(size);  // Linux releases the descriptor whatever close reports
    result = -1;
    savedErrno = plan->effect == InjectedEffect::Fail ? plan->errnoValue : EINTR;
  } else if (transfer && plan->effect == InjectedEffect::NoProgress) {
    result = 0;
  } else if (transfer && plan->effect == InjectedEffect::Short && size > 1) {
    result = real(size / 2);
  } else {
    result = real(size);
  }
  if (result < 0 && savedErrno == 0) savedErrno = errno;
  record.result = result;
  record.savedErrno = result < 0 ? savedErrno : 0;
  if (kind == SystemCall::Open || kind == SystemCall::Create) record.fd = int(result);
  if (written != nullptr && result > 0) record.moved.assign(static_cast<const char*>(written), std::size_t(result));
  gInjector.calls.push_back(std::move(record));
  errno = savedErrno;
  return result;
}

RecordedCall Record(SystemCall kind, int fd) {
  RecordedCall record;
  record.kind = kind;
  record.fd = fd;
  return record;
}

}  // namespace

const char* SystemCallName(SystemCall kind) {
  switch (kind) {
    case SystemCall::Open: return "open";
    case SystemCall::Create: return "create";
    case SystemCall::Read: return "read";
    case SystemCall::Write: return "write";
    case SystemCall::Stat: return "fstat";
    case SystemCall::Close: return "close";
    case SystemCall::ConsoleWrite: return "console write";
    case SystemCall::ConsolePoll: return "console poll";
    case SystemCall::Truncate: return "ftruncate";
    case SystemCall::StreamRead: return "stream read";
  }
  return "?";
}

bool IsFileCall(SystemCall kind) { return kind != SystemCall::ConsoleWrite && kind != SystemCall::ConsolePoll; }

void StartInjecting(std::vector<FaultPlan> plans) {
  gInjector.plans = std::move(plans);
  gInjector.seen.assign(gInjector.plans.size(), 0);
  gInjector.retrying.assign(gInjector.plans.size(), {});
  gInjector.calls.clear();
  gInjector.active = true;
}

std::vector<RecordedCall> StopInjecting() {
  gInjector.active = false;
  gInjector.plans.clear();
  return std::exchange(gInjector.calls, {});
}

std::string KindsOf(const std::vector<RecordedCall>& calls) {
  std::map<std::string, int> counts;
  for (const RecordedCall& call : calls) ++counts[SystemCallName(call.kind)];
  std::string text;
  for (const auto& [name, count] : counts) text += name + " " + std::to_string(count) + ", ";
  return text;
}

// ---- The program's system calls --------------------------------------------

int SystemOpen(const char* path, int flags) {
  RecordedCall record = Record(SystemCall::Open, -1);
  if (gInjector.active) record.path = path;
  return int(Call(SystemCall::Open, std::move(record), 0, [&](std::size_t) { return long(::open(path, flags)); }));
}

int SystemCreate(const char* path, int flags, mode_t mode) {
  RecordedCall record = Record(SystemCall::Create, -1);
  if (gInjector.active) record.path = path;
  return int(Call(SystemCall::Create, std::move(record), 0,
                  [&](std::size_t) { return long(::open(path, flags | O_CREAT, mode)); }));
}

ssize_t SystemRead(int fd, void* bytes, std::size_t size, off_t offset) {
  RecordedCall record = Record(SystemCall::Read, fd);
  record.offset = offset;
  return Call(SystemCall::Read, std::move(record), size,
              [&](std::size_t part) { return long(::pread(fd, bytes, part, offset)); });
}

ssize_t SystemWrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  RecordedCall record = Record(SystemCall::Write, fd);
  record.offset = offset;
  return Call(
      SystemCall::Write, std::move(record), size,
      [&](std::size_t part) { return long(::pwrite(fd, bytes, part, offset)); }, bytes);
}

int SystemStat(int fd, struct stat* status) {
  return int(Call(SystemCall::Stat, Record(SystemCall::Stat, fd), 0, [&](std::size_t) { return long(::fstat(fd, status)); }));
}

int SystemClose(int fd) {
  return int(Call(SystemCall::Close, Record(SystemCall::Close, fd), 0, [&](std::size_t) { return long(::close(fd)); }));
}

ssize_t SystemConsoleWrite(int fd, const void* bytes, std::size_t size) {
  return Call(
      SystemCall::ConsoleWrite, Record(SystemCall::ConsoleWrite, fd), size,
      [&](std::size_t part) { return long(::write(fd, bytes, part)); }, bytes);
}

int SystemConsolePoll(pollfd* watch, nfds_t count, int timeoutMilliseconds) {
  return int(Call(SystemCall::ConsolePoll, Record(SystemCall::ConsolePoll, watch[0].fd), 0,
                  [&](std::size_t) { return long(::poll(watch, count, timeoutMilliseconds)); }));
}

int SystemTruncate(int fd, off_t length) {
  return int(Call(SystemCall::Truncate, Record(SystemCall::Truncate, fd), 0,
                  [&](std::size_t) { return long(::ftruncate(fd, length)); }));
}

ssize_t SystemStreamRead(int fd, void* bytes, std::size_t size) {
  return Call(SystemCall::StreamRead, Record(SystemCall::StreamRead, fd), size,
              [&](std::size_t part) { return long(::read(fd, bytes, part)); });
}
