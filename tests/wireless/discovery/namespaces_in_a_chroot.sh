#!/usr/bin/env bash
# namespaces_in_a_chroot.sh DISCOVERY_TESTS
# Runs the network namespace tests of DISCOVERY_TESTS in a chroot whose / is not a mount point, where namespaces
# can be made but `ip -n` cannot enter them: every such test must skip with that reason, none may fail. The chroot
# is a scratch folder with the machine's own folders bound into it, in a mount namespace of its own, so every
# mount goes with it. Exits 77 (a skip) without root or unshare.
set -euo pipefail
tests=$1
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
  echo "needs root, unshare and ip"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaline-chroot.XXXXXX")
cleanup() {
  # The binds lived only in the mount namespace, which is gone: only empty folders and links are left.
  find "$scratch" -mindepth 1 -maxdepth 2 -type l -delete
  find "$scratch" -mindepth 1 -depth -type d -empty -delete
  rm -f "$scratch/output"
  rmdir "$scratch"
}
trap cleanup EXIT
folders=(usr etc proc sys dev run tmp)
top=$(cut -d/ -f2 <<<"$(realpath "$tests")")
[[ " ${folders[*]} " == *" $top "* ]] || folders+=("$top")
mkdir "$scratch/root"
for folder in "${folders[@]}"; do mkdir "$scratch/root/$folder"; done
for link in bin lib lib64 sbin; do
  if [ -L "/$link" ]; then ln -s "$(readlink "/$link")" "$scratch/root/$link"; fi
done
unshare --mount bash -c '
  set -e
  mount --make-rprivate /
  for folder in '"${folders[*]}"'; do mount --rbind "/$folder" "'"$scratch"'/root/$folder"; done
  chroot "'"$scratch"'/root" "'"$(realpath "$tests")"'" --gtest_filter="InterfacesInANamespace.*:MdnsSocketsInANamespace.*"
' >"$scratch/output" 2>&1 || {
  cat "$scratch/output"
  echo "the tests failed in the chroot"
  exit 1
}
cat "$scratch/output"
grep -q 'can be created but not entered here' "$scratch/output" || { echo "no test gave the reason"; exit 1; }
grep -q '^\[  SKIPPED \]' "$scratch/output" || { echo "nothing skipped"; exit 1; }
if grep -q '^\[  PASSED  \] [1-9]' "$scratch/output"; then echo "a namespace test ran instead of skipping"; exit 1; fi
