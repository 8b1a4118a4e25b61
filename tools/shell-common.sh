# Helpers shared by the shell scripts of tools/: messages, commands whose
# output is shown only when they fail, and commands run as root. A script
# sets `script_name` (the prefix of its messages) before sourcing this file.

say() { printf '%s: %s\n' "$script_name" "$*" >&2; }
die() { say "ERROR: $*"; exit 1; }

# Runs a command (after its description) with its output kept in a log that
# is shown only on failure.
logged() {
  local what=$1 log rc=0
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$log" >&2
    rm -f "$log"
    die "$what failed (exit $rc)"
  fi
  rm -f "$log"
}

# Whether commands can run as root: as root itself, or through sudo without
# a password.
can_be_root() {
  [ "$(id -u)" -eq 0 ] || { command -v sudo >/dev/null && sudo -n true 2>/dev/null; }
}

# Runs a command as root; stops the script when that is not possible.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif can_be_root; then
    sudo -n "$@"
  else
    die "needs root or password-less sudo to run: $*"
  fi
}
