#!/bin/sh
# A recorder's card for real: an exFAT image on a loop device, mounted with
# exfat-fuse, which has no unnamed files (O_TMPFILE fails with EOPNOTSUPP), so
# every output takes the named temporary and its rename. Converts the bundled
# example there into new names, then again over them, and compares every file
# with the checked-in results; no temporary may be left. Needs root, losetup,
# mkfs.exfat and mount.exfat-fuse; where any is missing or the mount is
# refused (a container without /dev/fuse or loop devices), it says so and
# skips (status 77).
#   sh tests/exfat_card_test.sh program golden-folder example-export scratch-folder
set -e
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") golden=$2 example=$3 scratch=$4
skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root to attach a loop device"
for tool in losetup mkfs.exfat mount.exfat-fuse python3; do
  command -v "$tool" > /dev/null || skip "$tool is not installed"
done

rm -rf "$scratch"
mkdir -p "$scratch/card"
card="$scratch/card"
loop=
cleanup() {
  if mountpoint -q "$card" 2> /dev/null; then umount "$card" || fusermount -u "$card" || true; fi
  [ -z "$loop" ] || losetup -d "$loop" || true
  rm -f "$scratch/card.img"
}
trap cleanup EXIT INT TERM

truncate -s 16M "$scratch/card.img"
mkfs.exfat "$scratch/card.img" > /dev/null || skip "mkfs.exfat failed"
loop=$(losetup -f --show "$scratch/card.img" 2> /dev/null) || skip "no loop device could be attached"
mount.exfat-fuse "$loop" "$card" 2> "$scratch/mount.log" || skip "the mount was refused: $(cat "$scratch/mount.log")"

# The reason for the fallback: no unnamed file on this file system.
python3 -c '
import errno, os, sys
try:
    os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY, 0o666))
except OSError as e:
    sys.exit(0 if e.errno in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL) else "O_TMPFILE: " + str(e))
sys.exit("this exFAT mount has unnamed files: the fallback is not what this test runs")
' "$card"

cp "$example" "$card/site.txt"
for round in new-names existing-names; do
  (cd "$card" && printf 'site\n\n' | "$program" > transcript.txt 2>&1) || {
    cat "$card/transcript.txt"
    echo "$round: the conversion failed"
    exit 1
  }
  for file in site.HHZ site.HHN site.HHE site.par site.plp transcript.txt; do
    cmp "$card/$file" "$golden/$file" || { echo "$round: $file differs"; exit 1; }
  done
  leftover=$(ls "$card" | grep -v -x -E 'site\.(txt|HH[ZNE]|par|plp)|transcript\.txt' || true)
  [ -z "$leftover" ] || { echo "$round: unexpected files: $leftover"; exit 1; }
done
echo "exFAT card: both rounds wrote the checked-in files and left no temporary"
