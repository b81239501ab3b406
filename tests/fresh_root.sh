#!/usr/bin/env bash
# Does what the README tells a new user, in its order, in a minimal Debian 12
# root (mmdebstrap's minbase, from this machine's own apt sources), with only
# the packages that the README's table of prerequisites names for each step,
# read from the table itself: clone this checkout's commit, build and run the
# program, which must print the README's sample run; run the README's test
# command, where every test must pass and none be skipped (CI=true); build the
# package, install it and read its manual page in English and Korean. Each
# PACKAGE given, built here beforehand, must have the same bytes as the one of
# the same name built in the fresh root. The root is made anew each time, and
# its mounts and files are removed whatever happens.
#
# usage: tests/fresh_root.sh [PACKAGE...]   (as root; PACKAGE relative to the checkout)
# e.g.   tests/fresh_root.sh build/release/primes_1.0_amd64.deb build/release/primes-1.0-Linux-x86_64.tar.gz
# Logs: build/fresh-root/.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

fail() { echo "fresh root: $*"; exit 1; }
((EUID == 0)) || fail "must run as root (mmdebstrap, chroot and mount need it)"
command -v mmdebstrap >/dev/null || fail "mmdebstrap not found (Debian: mmdebstrap)"
for package in "$@"; do
    [[ -f $package ]] || fail "$package not found: build it here first"
done

# The README's words that this script acts on: each command must stand in it as
# written, so that a change of the README's commands fails this step, not the user.
readme_says() {
    grep -qF -- "$1" README.md || fail "README.md no longer says \`$1\`: bring tests/fresh_root.sh in step"
}
# Each a plain assignment, so that a row missing from the table stops the script.
build_and_run=$(python3 tests/check_prerequisites.py --row "build and run" .)
run_the_tests=$(python3 tests/check_prerequisites.py --row "run the tests" .)
build_and_install=$(python3 tests/check_prerequisites.py --row "build and install the packages" .)
run_command="cmake --workflow --preset release && build/release/primes"
test_command="cmake --workflow --preset dev"
package_command="cmake --workflow --preset release && cpack --preset release"
architecture=$(dpkg --print-architecture)
install_command="sudo apt install ./build/release/primes_1.0_amd64.deb"
manual_commands=("man primes" "LC_ALL=C.UTF-8 man -L ko primes")
for command in "$run_command" "$test_command" "$package_command" "$install_command" "${manual_commands[@]}"; do
    readme_says "$command"
done
# The sample run: the number typed, then what the program answers.
mapfile -t sample < <(awk '/^## A sample run/ { in_section = 1 }
                           in_section && /^```/ { if (in_block) exit; in_block = 1; next }
                           in_block' README.md)
((${#sample[@]} >= 2)) || fail "README.md's sample run has no block under \"## A sample run\""

logs=$checkout/build/fresh-root
rm -rf "$logs"
mkdir -p "$logs"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/primes-fresh-root.XXXXXX")
chmod 755 "$work"  # apt downloads as its own user, _apt, into the root
root=$work/root
mounted=()
cleanup() {
    local at
    for ((at = ${#mounted[@]} - 1; at >= 0; at--)); do
        umount "${mounted[at]}" || umount --lazy "${mounted[at]}" || true
    done
    # Removed only once nothing is mounted inside: the checkout is, read-only, while it runs.
    if grep -qF " $root/" /proc/self/mounts; then
        echo "fresh root: $root still has mounts, left in place"
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mount_in_root() {  # TARGET MOUNT-ARGUMENTS...
    mkdir -p "$root/$1"
    mount "${@:2}" "$root/$1"
    mounted+=("$root/$1")
}

step_started=$SECONDS
step() {
    echo "fresh root: $* (after $((SECONDS - step_started)) s)"
}
# In the root, as a user's root shell: a bare environment, the C locale, and
# CI=true, so that a test that cannot run there fails instead of being skipped.
in_root() {
    local environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI=true
                       DEBIAN_FRONTEND=noninteractive)
    [[ -v CMAKE_BUILD_PARALLEL_LEVEL ]] && environment+=("CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL")
    [[ -v CTEST_PARALLEL_LEVEL ]] && environment+=("CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL")
    chroot "$root" /usr/bin/env -i "${environment[@]}" /bin/sh -c "cd /root/primes 2>/dev/null || cd /root; $1"
}
# A command whose output goes to build/fresh-root/LOG; on failure, its end is shown.
logged() {  # LOG COMMAND
    if ! in_root "$2" >"$logs/$1" 2>&1; then
        tail -n 60 "$logs/$1"
        fail "\`$2\` failed (whole output: build/fresh-root/$1)"
    fi
}
install_row() {  # TASK PACKAGES
    if ! in_root "apt-get install -y -q $2" >"$logs/apt-$1.log" 2>&1; then
        fail "could not install the table's packages to $1 ($(grep -m1 '^E:' "$logs/apt-$1.log" || tail -n1 "$logs/apt-$1.log"))"
    fi
}

# This machine's apt sources, as its administrator set them: no mirror is named here.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -s $file ]] && sources+=("$file")
done
((${#sources[@]})) || fail "this machine has no apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/)"
step "making a minimal Debian 12 root in $root"
if ! mmdebstrap --variant=minbase --mode=root bookworm "$root" "${sources[@]}" >"$logs/mmdebstrap.log" 2>&1; then
    fail "cannot make a Debian 12 root from this machine's apt sources ($(grep -m1 '^E:' "$logs/mmdebstrap.log" || tail -n1 "$logs/mmdebstrap.log"))"
fi
# The keyrings that the sources name, where the root's packages do not bring them.
for keyring in $(sed -n -E 's/^Signed-By: *(\/[^ ]+)$/\1/p; s/.*\[.*signed-by=(\/[^] ]+).*/\1/p' "${sources[@]}"); do
    if [[ -f $keyring && ! -e $root$keyring ]]; then
        install -D -m 644 "$keyring" "$root$keyring"
    fi
done
mount_in_root proc -t proc proc
mount_in_root dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts
mount_in_root mnt/checkout --bind -o ro "$checkout"
if ! in_root "apt-get update -q" >"$logs/apt-update.log" 2>&1; then
    fail "the root's apt cannot read this machine's apt sources ($(grep -m1 '^E:' "$logs/apt-update.log" || tail -n1 "$logs/apt-update.log"))"
fi

step "installing the packages to build and run: $build_and_run"
install_row "build and run" "$build_and_run"
logged clone.log "git clone /mnt/checkout /root/primes && git -C /root/primes checkout --quiet $(git rev-parse HEAD)"
step "the run command: $run_command"
in_root "${run_command%% && *}" >"$logs/release.log" 2>"$logs/release.stderr" || {
    cat "$logs/release.stderr"; fail "\`${run_command%% && *}\` failed (build/fresh-root/release.log)"; }
# A build without Google Benchmark tells so in the project's own one line, not in CMake's warning.
if grep -E '^CMake (Deprecation )?(Warning|Error)' "$logs/release.stderr"; then
    fail "CMake warned on the README's first command (build/fresh-root/release.stderr)"
fi
status=0
printf '%s\n\n' "${sample[0]}" | in_root "${run_command#* && }" >"$logs/run.out" || status=$?
((status == 0)) || fail "the program typed ${sample[0]} ended with status $status, not 0"
# Into a pipe the texts come as code page 949 bytes; the README shows them in UTF-8.
iconv -f CP949 -t UTF-8 <"$logs/run.out" >"$logs/run.utf-8" || fail "the program's output is not code page 949"
printf '%s\n' "${sample[@]:1}" >"$logs/sample"
if ! cmp --quiet "$logs/run.utf-8" "$logs/sample"; then
    diff "$logs/sample" "$logs/run.utf-8" || true
    fail "the program typed ${sample[0]} does not print the README's sample run"
fi
echo "fresh root: the program typed ${sample[0]} printed the README's sample run, status 0"

step "installing the packages to run the tests: $run_the_tests"
install_row "run the tests" "$run_the_tests"
step "the test command: $test_command"
logged dev.log "$test_command"
if grep -q 'tests did not run' "$logs/dev.log"; then
    grep -A20 'tests did not run' "$logs/dev.log"
    fail "tests were skipped (build/fresh-root/dev.log)"
fi
grep -E 'tests passed, [0-9]+ tests failed' "$logs/dev.log" || true

step "installing the packages to build and install the packages: $build_and_install"
install_row "build and install the packages" "$build_and_install"
step "building and installing the package: $package_command"
logged package.log "$package_command"
logged install.log "apt install -y ./build/release/primes_1.0_$architecture.deb"
logged man.txt "man primes"
grep -q '^NAME' "$logs/man.txt" || fail "\`man primes\` shows no NAME section (build/fresh-root/man.txt)"
logged man.ko.txt "LC_ALL=C.UTF-8 man -L ko primes"
grep -q '소수의 합' "$logs/man.ko.txt" || fail "\`LC_ALL=C.UTF-8 man -L ko primes\` shows no Hangul (build/fresh-root/man.ko.txt)"
echo "fresh root: the package installed; man primes and LC_ALL=C.UTF-8 man -L ko primes show its pages"

status=0
for package in "$@"; do
    if cmp --quiet "$package" "$root/root/primes/$package"; then
        echo "same bytes: $package, built here and in the fresh root"
    else
        echo "DIFFERS: $package, built here and in the fresh root (sha256 $(sha256sum <"$package" | cut -c1-16)… against $(sha256sum <"$root/root/primes/$package" | cut -c1-16)…)"
        status=1
    fi
done
step "done"
exit "$status"
