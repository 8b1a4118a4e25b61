#!/usr/bin/env bash
# A single-node Slurm cluster on this machine, for testing VORNIX under
# future.batchtools' Slurm plans:
#
#   tools/slurm-local.sh start    install, configure and start it; returns
#                                 once sinfo shows the node idle
#   tools/slurm-local.sh stop     stop its daemons
#   tools/slurm-local.sh status   exit 0 when the node answers and is usable
#
# `start` installs Debian's slurm-wlm and munge (and r-cran-future.batchtools
# when R lacks future.batchtools) with apt, writes /etc/slurm/slurm.conf for
# one node named after this host with its cores and memory in one default
# partition, and starts munged, slurmctld and slurmd directly (there is no
# service manager in a container). Both subcommands can be run any number of
# times; they print nothing unless something fails, and then show the log of
# the daemon that failed (and the controller's, when it is down). A daemon
# counts as started once it has stayed up, and a pid file is trusted only
# when its process is the daemon it names. Needs root, or sudo without a
# password.
set -euo pipefail

conf=/etc/slurm/slurm.conf
state_dir=/var/lib/slurm
log_dir=/var/log/slurm
run_dir=/run/slurm
munge_run_dir=/run/munge
munge_pid=$munge_run_dir/munged.pid
ctld_pid=$run_dir/slurmctld.pid
slurmd_pid=$run_dir/slurmd.pid
host=$(hostname -s)

script_name=slurm-local
# shellcheck source=tools/shell-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/shell-common.sh"

show_log() {
  local file=$1
  [ -s "$file" ] || return 0
  say "----- last 30 lines of $file -----"
  tail -n 30 "$file" >&2
}

r_has_batchtools() {
  Rscript -e 'quit(status = !requireNamespace("future.batchtools", quietly = TRUE))' \
    >/dev/null 2>&1
}

install_packages() {
  local need=()
  command -v slurmctld >/dev/null && command -v slurmd >/dev/null || need+=(slurm-wlm)
  command -v munged >/dev/null || need+=(munge)
  r_has_batchtools || need+=(r-cran-future.batchtools)
  [ "${#need[@]}" -eq 0 ] && return 0
  command -v apt-get >/dev/null || die "apt-get not found; install ${need[*]} by hand"
  logged "apt-get update" as_root apt-get update -qq
  logged "apt-get install ${need[*]}" as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${need[@]}"
}

# The node's line as slurmd detects it (CPUs, sockets, cores, memory), so the
# configuration always matches the machine it runs on.
node_line() {
  slurmd -C | head -n 1
}

write_config() {
  local wanted
  wanted=$(cat <<EOF
# Written by VORNIX's tools/slurm-local.sh: one node, one partition.
ClusterName=vornix-local
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$state_dir/slurmctld
SlurmdSpoolDir=$state_dir/slurmd
SlurmctldPidFile=$ctld_pid
SlurmdPidFile=$slurmd_pid
SlurmctldLogFile=$log_dir/slurmctld.log
SlurmdLogFile=$log_dir/slurmd.log
# No cgroups in a container: track job processes by their parent ids.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
# Jobs share the node core by core; memory is not a consumable, so a job
# without a memory request does not take all of it.
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SchedulerType=sched/backfill
$(node_line) State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
)
  if [ -f "$conf" ] && [ "$(cat "$conf")" = "$wanted" ]; then
    return 1
  fi
  # a configuration of a real cluster is never replaced
  if [ -f "$conf" ] && ! head -n 1 "$conf" | grep -q "tools/slurm-local.sh"; then
    die "$conf exists and was not written by this script; not replacing it"
  fi
  as_root mkdir -p "$(dirname "$conf")"
  printf '%s\n' "$wanted" | as_root tee "$conf" >/dev/null
  return 0
}

# The process id in `pidfile` when that process is the daemon `name`. A pid
# file outlives a daemon that died, and its number can since have gone to
# an unrelated process: the process's name (/proc/<pid>/comm) must match
# before the number is trusted, above all before it is signalled.
daemon_pid() {
  local pidfile=$1 name=$2 pid
  [ -f "$pidfile" ] || return 1
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  is_daemon "$pid" "$name" || return 1
  printf '%s\n' "$pid"
}

is_daemon() {
  local pid=$1 name=$2
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ]
}

alive() {
  daemon_pid "$1" "$2" >/dev/null
}

# Stops the daemon `name` whose process id is in `pidfile` and waits for it
# to end; a pid file that names another process (or none) is only removed.
stop_daemon() {
  local pidfile=$1 name=$2 pid i
  pid=$(daemon_pid "$pidfile" "$name") || { as_root rm -f "$pidfile"; return 0; }
  as_root kill "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    is_daemon "$pid" "$name" || break
    sleep 0.2
  done
  if is_daemon "$pid" "$name"; then
    as_root kill -9 "$pid" 2>/dev/null || true
  fi
  as_root rm -f "$pidfile"
}

start_munge() {
  alive "$munge_pid" munged && return 0
  # a munged that is already serving (a system service, or one whose pid file
  # was removed) is used as it is: a second one could not bind its socket
  munge -n </dev/null 2>/dev/null | unmunge >/dev/null 2>&1 && return 0
  as_root mkdir -p "$munge_run_dir" /var/log/munge /var/lib/munge
  as_root chown munge:munge "$munge_run_dir" /var/log/munge /var/lib/munge
  if [ ! -s /etc/munge/munge.key ]; then
    logged "creating the munge key" as_root mungekey --create --keyfile=/etc/munge/munge.key
    as_root chown munge:munge /etc/munge/munge.key
    as_root chmod 0400 /etc/munge/munge.key
  fi
  if ! as_root runuser -u munge -- munged --pid-file="$munge_pid" >/dev/null 2>&1; then
    show_log /var/log/munge/munged.log
    die "munged did not start"
  fi
  munge -n </dev/null | unmunge >/dev/null 2>&1 || die "munge does not work (munge -n | unmunge)"
}

# Starts the Slurm daemon `name`. It forks, writes its pid file and goes on
# setting itself up, and can still stop moments later (a bad configuration,
# a port in use, saved state it cannot read): it counts as started only
# once it has stayed up for a second after its pid file appeared. When it
# fails, its log is shown, and the controller's too when the controller is
# no longer running, as a node daemon then fails for want of it.
start_slurm_daemon() {
  local name=$1 pidfile=$2 log=$3 i
  alive "$pidfile" "$name" && return 0
  if ! as_root "$name" >/dev/null 2>&1; then
    daemon_failed "$name" "$log" "did not start"
  fi
  for i in $(seq 1 50); do
    if alive "$pidfile" "$name"; then
      sleep 1
      alive "$pidfile" "$name" && return 0
      break
    fi
    sleep 0.2
  done
  daemon_failed "$name" "$log" "did not stay up"
}

daemon_failed() {
  local name=$1 log=$2 what=$3
  show_log "$log"
  if [ "$name" != slurmctld ] && ! alive "$ctld_pid" slurmctld; then
    show_log "$log_dir/slurmctld.log"
    die "$name $what, and slurmctld is not running"
  fi
  die "$name $what"
}

node_state() {
  sinfo --noheader --nodes="$host" --format=%t 2>/dev/null | head -n 1
}

wait_for_idle() {
  local i state=""
  for i in $(seq 1 120); do
    if ! alive "$ctld_pid" slurmctld; then
      show_log "$log_dir/slurmctld.log"
      die "slurmctld stopped while the node was coming up"
    fi
    state=$(node_state)
    case "$state" in
      idle) return 0 ;;
      # A node the controller remembers as down or drained (an earlier run
      # stopped without notice) is brought back once.
      down* | drain* | drng*)
        as_root scontrol update nodename="$host" state=resume >/dev/null 2>&1 || true ;;
    esac
    sleep 0.5
  done
  show_log "$log_dir/slurmctld.log"
  show_log "$log_dir/slurmd.log"
  die "node $host is not idle after 60 s (state: ${state:-no answer from slurmctld})"
}

start() {
  install_packages
  as_root mkdir -p "$state_dir/slurmctld" "$state_dir/slurmd" "$log_dir" "$run_dir"
  if write_config; then
    # a changed configuration needs the daemons started afresh
    stop_daemon "$slurmd_pid" slurmd
    stop_daemon "$ctld_pid" slurmctld
  fi
  start_munge
  start_slurm_daemon slurmctld "$ctld_pid" "$log_dir/slurmctld.log"
  start_slurm_daemon slurmd "$slurmd_pid" "$log_dir/slurmd.log"
  wait_for_idle
}

stop() {
  if alive "$ctld_pid" slurmctld; then
    # jobs still queued or running would be taken up again at the next start
    as_root scancel --state=PENDING >/dev/null 2>&1 || true
    as_root scancel >/dev/null 2>&1 || true
  fi
  stop_daemon "$slurmd_pid" slurmd
  stop_daemon "$ctld_pid" slurmctld
  stop_daemon "$munge_pid" munged
}

status() {
  alive "$ctld_pid" slurmctld && alive "$slurmd_pid" slurmd || return 1
  case "$(node_state)" in
    idle* | mix* | alloc*) return 0 ;;
    *) return 1 ;;
  esac
}

# Sourced (by tools/test-slurm-local.sh), the script only defines its
# functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    start) start ;;
    stop) stop ;;
    status) status ;;
    *) say "usage: $0 start|stop|status"; exit 2 ;;
  esac
fi
