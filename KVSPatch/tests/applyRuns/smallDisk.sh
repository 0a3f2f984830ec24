#!/usr/bin/env bash
# Runs a test program with a small tmpfs as drive Q: of the build's Wine
# prefix, so that the patcher meets a full disk. Mounting needs root; without
# it the test is skipped.
#   smallDisk.sh RUN_WINE WINE_ROOT WORK PROGRAM [ARGS...]
set -uo pipefail
run_wine=$1
root=$2
work=$3
shift 3
mount_point="$work/mnt"
link="$root/prefix/dosdevices/q:"
mkdir -p "$mount_point"
# An earlier run stopped half way may have left it mounted.
mountpoint -q "$mount_point" && umount "$mount_point"
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=48m kvsmalldisk "$mount_point" 2>/dev/null; then
  echo "smallDisk: skipped: no tmpfs could be mounted here (it needs root)"
  exit 0
fi
cleanup() {
  rm -f "$link"
  umount "$mount_point" 2>/dev/null || true
}
trap cleanup EXIT
# The prefix, made on first use.
"$run_wine" "$root" cmd /c exit 0 >/dev/null 2>&1
ln -sfn "$mount_point" "$link"
KV_SMALL_DRIVE='Q:' "$run_wine" "$root" "$@"
