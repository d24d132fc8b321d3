#!/bin/sh
# Runs COMMAND in a scratch copy of this system: a mount namespace of its
# own in which /usr, /opt, /var and /etc are overlays whose changes land in
# SCRATCH and nowhere else. A test may then install a package with dpkg,
# change another package's files and run dpkg's triggers while the real
# system, and everyone else's view of it, stays as it was. Successive runs
# with the same SCRATCH see each other's changes. Root only.
#
# Usage: scratch_system.sh SCRATCH COMMAND [ARG...]
set -eu
scratch=$1
shift
exec unshare --mount --propagation private sh -eu -c '
  scratch=$1
  shift
  for dir in usr opt var etc; do
    mkdir -p "$scratch/$dir/upper" "$scratch/$dir/work"
    mount -t overlay overlay \
      -o "lowerdir=/$dir,upperdir=$scratch/$dir/upper,workdir=$scratch/$dir/work" \
      "/$dir"
  done
  exec "$@"' sh "$scratch" "$@"
