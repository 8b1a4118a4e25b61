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
# the daemon that failed. Needs root, or sudo without a password.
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

alive() {
  local pidfile=$1 pid
  [ -f "$pidfile" ] || return 1
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && as_root kill -0 "$pid" 2>/dev/null
}

# Stops the daemon whose process id is in `pidfile` and waits for it to end.
stop_daemon() {
  local pidfile=$1 pid i
  alive "$pidfile" || { as_root rm -f "$pidfile"; return 0; }
  pid=$(cat "$pidfile")
  as_root kill "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    as_root kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if as_root kill -0 "$pid" 2>/dev/null; then
    as_root kill -9 "$pid" 2>/dev/null || true
  fi
  as_root rm -f "$pidfile"
}

start_munge() {
  alive "$munge_pid" && return 0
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

start_slurm_daemon() {
  local name=$1 pidfile=$2 log=$3
  alive "$pidfile" && return 0
  if ! as_root "$name" >/dev/null 2>&1; then
    show_log "$log"
    die "$name did not start"
  fi
  local i
  for i in $(seq 1 50); do
    alive "$pidfile" && return 0
    sleep 0.2
  done
  show_log "$log"
  die "$name did not stay up"
}

node_state() {
  sinfo --noheader --nodes="$host" --format=%t 2>/dev/null | head -n 1
}

wait_for_idle() {
  local i state=""
  for i in $(seq 1 120); do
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
    stop_daemon "$slurmd_pid"
    stop_daemon "$ctld_pid"
  fi
  start_munge
  start_slurm_daemon slurmctld "$ctld_pid" "$log_dir/slurmctld.log"
  start_slurm_daemon slurmd "$slurmd_pid" "$log_dir/slurmd.log"
  wait_for_idle
}

stop() {
  if alive "$ctld_pid"; then
    # jobs still queued or running would be taken up again at the next start
    as_root scancel --state=PENDING >/dev/null 2>&1 || true
    as_root scancel >/dev/null 2>&1 || true
  fi
  stop_daemon "$slurmd_pid"
  stop_daemon "$ctld_pid"
  stop_daemon "$munge_pid"
}

status() {
  alive "$ctld_pid" && alive "$slurmd_pid" || return 1
  case "$(node_state)" in
    idle* | mix* | alloc*) return 0 ;;
    *) return 1 ;;
  esac
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) say "usage: $0 start|stop|status"; exit 2 ;;
esac
