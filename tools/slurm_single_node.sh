#!/usr/bin/env bash
# A one-machine Slurm cluster in a folder of its own, for the campaign tests.
#
#   tools/slurm_single_node.sh start DIR   writes DIR/slurm.conf and a munge key,
#                                          starts munged, slurmctld and slurmd and
#                                          waits until the node takes jobs
#   tools/slurm_single_node.sh stop DIR    stops the three daemons by the process
#                                          ids that start recorded in DIR/pids
#
# Clients find the cluster with SLURM_CONF=DIR/slurm.conf. State, spool, logs,
# sockets and process ids stay in DIR; nothing under /etc is read or changed.
# The daemons run as the calling user (root on a CI machine).
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
[ "$#" -eq 2 ] || usage
action="$1"
dir="$2"

stop_daemons() {
  local pids_file="$dir/pids"
  [ -f "$pids_file" ] || return 0
  local pid name
  # slurmd first, munged last: slurmctld and slurmd still authenticate while they stop.
  while read -r name pid; do
    kill -TERM "$pid" 2> /dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
      echo "slurm_single_node: $name (pid $pid) did not stop in 5 s; killed" >&2
      kill -KILL "$pid" 2> /dev/null || true
    fi
  done < <(tac "$pids_file")
  rm -f "$pids_file"
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_daemon NAME LOG COMMAND...: starts COMMAND in the foreground mode of the
# daemon, in the background of this shell, and records its process id.
start_daemon() {
  local name="$1" log="$2"
  shift 2
  "$@" < /dev/null > "$log" 2>&1 &
  echo "$name $!" >> "$dir/pids"
}

start_cluster() {
  for command in munged mungekey slurmctld slurmd sinfo; do
    command -v "$command" > /dev/null || PATH="$PATH:/usr/sbin"
    command -v "$command" > /dev/null ||
      { echo "slurm_single_node: $command is not installed" >&2; exit 1; }
  done
  [ ! -e "$dir/pids" ] || { echo "slurm_single_node: $dir/pids exists; stop first" >&2; exit 1; }
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 700 "$dir/munge"
  dir="$(cd "$dir" && pwd)"
  local node
  node="$(hostname -s)"

  mungekey --create --keyfile="$dir/munge/munge.key" --force
  chmod 600 "$dir/munge/munge.key"
  local socket="$dir/munge/munge.socket"
  start_daemon munged "$dir/log/munged.out" munged --foreground --force \
    --socket="$socket" --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" \
    --seed-file="$dir/munge/munged.seed" --log-file="$dir/log/munged.log"
  for _ in $(seq 100); do
    [ -S "$socket" ] && break
    sleep 0.1
  done
  [ -S "$socket" ] || { echo "slurm_single_node: munged did not start" >&2; cat "$dir/log/munged.out" >&2; exit 1; }

  # The node line as slurmd finds the hardware (CPUs, sockets, cores, memory).
  local hardware
  hardware="$(slurmd -C | head -n 1 | sed "s/^NodeName=[^ ]*//")"
  cat > "$dir/slurm.conf" << EOF
ClusterName=wtsingle
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
PlugStackConfig=$dir/plugstack.conf
MaxArraySize=10001
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=single Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
  : > "$dir/plugstack.conf"
  export SLURM_CONF="$dir/slurm.conf"
  start_daemon slurmctld "$dir/log/slurmctld.out" slurmctld -D -i -f "$SLURM_CONF"
  start_daemon slurmd "$dir/log/slurmd.out" slurmd -D -N "$node" -f "$SLURM_CONF"

  local state=""
  for _ in $(seq 300); do
    state="$(sinfo -h -n "$node" -o %T 2> /dev/null || true)"
    [ "$state" = "idle" ] && break
    sleep 0.1
  done
  if [ "$state" != "idle" ]; then
    echo "slurm_single_node: node $node is \"$state\", not idle, after 30 s" >&2
    tail -n 20 "$dir"/log/*.log >&2 || true
    exit 1
  fi
  echo "slurm_single_node: node $node idle; export SLURM_CONF=$SLURM_CONF"
}

case "$action" in
  start)
    # A failed start leaves no daemon behind.
    trap 'status=$?; [ "$status" -eq 0 ] || stop_daemons; exit "$status"' EXIT
    start_cluster
    ;;
  stop) stop_daemons ;;
  *) usage ;;
esac
