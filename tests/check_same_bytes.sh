#!/usr/bin/env bash
# Builds the packages of this checkout's commit a second time, from a fresh
# clone in another folder, under another umask, locale and time zone, and
# compares them byte for byte with those already built here: one source must
# give the same bytes wherever and whenever it is built. Names each file that
# differs, and fails then.
#
# usage: tests/check_same_bytes.sh PRESET...   (release, win32, win64, arm64)
# Run after `cmake --workflow --preset P` and `cpack --preset P` for each P.
set -euo pipefail
cd "$(dirname "$0")/.."
(($#)) || { sed -n '2,9p' "$0"; exit 2; }

other=$(mktemp -d "${TMPDIR:-/tmp}/primes-second-build.XXXXXX")
trap 'rm -rf "$other"' EXIT
git clone --quiet --no-local "$PWD" "$other/primes"
commit=$(git rev-parse --short HEAD)

status=0
for preset in "$@"; do
    built=(build/"$preset"/primes build/"$preset"/primes.exe build/"$preset"/*.deb build/"$preset"/*.tar.gz
           build/"$preset"/*.zip)
    (
        cd "$other/primes"
        umask 077
        export LC_ALL=C TZ=Pacific/Kiritimati
        unset SOURCE_DATE_EPOCH
        sleep 1  # a later second than the first build's
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" --target primes package_docs >/dev/null
        cpack --preset "$preset" >/dev/null
    )
    compared=0
    for file in "${built[@]}"; do
        [[ -e $file ]] || continue
        compared=$((compared + 1))
        if cmp --quiet "$file" "$other/primes/$file"; then
            echo "same bytes: $file"
        else
            echo "DIFFERS: $file (against a second build of $commit)"
            status=1
        fi
    done
    if ((compared < 2)); then
        echo "DIFFERS: build/$preset holds no program and package to compare; build them first"
        status=1
    fi
done
exit "$status"
