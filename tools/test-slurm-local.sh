#!/usr/bin/env bash
# Checks of tools/slurm-local.sh's handling of its daemons' processes that
# need no Slurm: stand-in daemons and pid files in a temporary directory.
#   - a pid file whose number now belongs to an unrelated process is removed,
#     and that process is not signalled;
#   - a controller that writes its pid file and dies moments later is not
#     counted as started, and its log is shown.
# Exits 0 when both hold. Run as root or with password-less sudo, as the
# script under test signals processes through as_root.
set -euo pipefail

# shellcheck source=tools/slurm-local.sh
. "$(dirname "${BASH_SOURCE[0]}")/slurm-local.sh"
script_name=test-slurm-local
can_be_root || { say "skipped: needs root or password-less sudo"; exit 0; }

scratch=$(mktemp -d)
unrelated=""
cleanup() {
  [ -n "$unrelated" ] && kill "$unrelated" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/bin" "$scratch/log"
log_dir=$scratch/log
ctld_pid=$scratch/slurmctld.pid
failures=0
fail() { say "FAIL: $*"; failures=$((failures + 1)); }

sleep 60 &
unrelated=$!
echo "$unrelated" >"$scratch/slurmd.pid"
stop_daemon "$scratch/slurmd.pid" slurmd
kill -0 "$unrelated" 2>/dev/null || fail "stop_daemon signalled a process that is not slurmd"
[ ! -e "$scratch/slurmd.pid" ] || fail "stop_daemon left the stale pid file"
alive "$scratch/slurmd.pid" slurmd && fail "alive took an unrelated process for slurmd"

# A controller that forks, writes its pid file and stops half a second later.
cat >"$scratch/bin/slurmctld" <<STANDIN
#!/usr/bin/env bash
echo "fatal: the stand-in controller stops" >"$log_dir/slurmctld.log"
( echo \$BASHPID >"$ctld_pid"; sleep 0.5 ) &
STANDIN
chmod +x "$scratch/bin/slurmctld"
output=$( (PATH=$scratch/bin:$PATH start_slurm_daemon slurmctld "$ctld_pid" "$log_dir/slurmctld.log") 2>&1) &&
  fail "a controller that died at start counted as started"
grep -q "the stand-in controller stops" <<<"$output" || fail "the controller's log was not shown: $output"
grep -q "slurmctld did not stay up" <<<"$output" || fail "no error named slurmctld: $output"

[ "$failures" -eq 0 ] || exit 1
