# What tools/check-cluster-ssh and tools/check-cluster-slurm share: the
# recipe's text taken from the user guide, the skip and failure lines, free
# loopback ports, and stopping by process id what the check started.
# Sourced, not run; the sourcing script sets `name` (its own name for the
# lines it prints) and `guide` (the user guide's path).

# A check that cannot run here says why and exits 0, so that a machine
# without root or without the daemons still passes; a check that ran and
# found a fault says what and exits 1.
skip() {
  echo "$name: SKIPPED: $*"
  exit 0
}
fail() {
  echo "$name: FAILED: $*" >&2
  exit 1
}

# What an earlier run of a check with folders named PREFIX.* left behind (one
# killed outright, which had no chance to clean up, or one running now):
# processes naming such a folder or working in one, users made for the ssh
# check. Said, not removed: they may belong to a run still going.
report_leftovers() {
  local prefix=${TMPDIR:-/tmp}/$1. process found=
  for process in /proc/[0-9]*; do
    [ "${process#/proc/}" = $$ ] && continue
    if { tr '\0' ' ' < "$process/cmdline"; } 2>/dev/null | grep -qF "$prefix" ||
      [[ "$(readlink "$process/cwd" 2>/dev/null)" = "$prefix"* ]]; then
      found+=" process ${process#/proc/}"
    fi
  done
  found+=$(getent passwd | awk -F: '/^binslide-check-/ { printf " user %s", $1 }')
  [ -z "$found" ] || echo "$name: WARNING: left by an earlier run, or of one still running:$found" >&2
}

# The text of the user guide's fenced block that contains PATTERN (an awk
# regular expression; exactly one block may match), or with AFTER the block
# that many blocks further on, such as the output printed below a command.
guide_block() {
  local pattern=$1 after=${2:-0}
  awk -v pattern="$pattern" -v after="$after" '
    /^```/ { if (inside) { inside = 0; blocks++ } else { inside = 1; text[blocks] = "" } next }
    inside { text[blocks] = text[blocks] $0 "\n" }
    END {
      found = -1
      for (i = 0; i < blocks; i++) {
        if (text[i] !~ pattern) continue
        if (found >= 0) { print "more than one block of the user guide matches: " pattern > "/dev/stderr"; exit 1 }
        found = i
      }
      if (found < 0) { print "no block of the user guide matches: " pattern > "/dev/stderr"; exit 1 }
      if (found + after >= blocks) { print "the user guide ends before the block wanted" > "/dev/stderr"; exit 1 }
      printf "%s", text[found + after]
    }' "$guide"
}

# A TCP port that nothing listens on at 127.0.0.1 now, from the range above
# the usual services and below the kernel's ephemeral ports; the daemon that
# takes it still reports a failed bind, and the caller tries again (a few
# times) when another program took it meanwhile.
free_port() {
  local port
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 12000))
    # A connection refused is a port that nothing listens on.
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  fail "no free port on 127.0.0.1 after 10 tries"
}

# Waits up to SECONDS for COMMAND... (a function of the caller's, as a rule)
# to succeed, a tenth of a second at a time; fails (status 1) when it never
# does.
wait_until() {
  local tenths=$(($1 * 10))
  shift
  while ! "$@" 2>/dev/null; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Whether the process PID that the check started still runs: one that has
# ended stays a zombie until `wait` reaps it, and kill -0 still finds that.
running() {
  kill -0 "$1" 2>/dev/null && [[ "$(ps -o stat= -p "$1")" != Z* ]]
}

# Ends the process PID that the check started: SIGTERM, up to five seconds
# for it to go, then SIGKILL. The check started it in the background of this
# shell, so `wait` reaps it and the id cannot meanwhile name another process.
stop_pid() {
  local pid=$1 tenths=50
  if running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    while running "$pid" && [ "$tenths" -gt 0 ]; do
      sleep 0.1
      tenths=$((tenths - 1))
    done
    if [ "$tenths" -eq 0 ]; then
      echo "$name: process $pid did not end on SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  wait "$pid" 2>/dev/null || true
}

# Ends, by id, each process whose working folder is FOLDER or under it, once
# what the check started there should have ended (a run cut short by a
# failure or a signal), saying which. The caller has left FOLDER itself.
end_processes_in() {
  local folder=$1 process pid
  for process in /proc/[0-9]*; do
    case "$(readlink "$process/cwd" 2>/dev/null)" in
      "$folder" | "$folder"/*) ;;
      *) continue ;;
    esac
    pid=${process#/proc/}
    echo "$name: process $pid ($({ tr '\0\n' '  ' < "$process/cmdline"; } 2>/dev/null | cut -c 1-60)) left in $folder;" \
      "killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
}
