#!/bin/sh
# Installs the build into a temporary prefix and uses what was installed:
# the programs run, the manual and the sample files are in place, and the
# sample configuration and demo description work with the installed
# programs. Usage: check_install.sh CMAKE BUILD_DIR
set -u
cmake="$1"
build="$2"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/novu-install-XXXXXX")" || exit 1
trap 'rm -rf "$prefix"' EXIT INT TERM
fail=0
check() {  # description, then the command
    what="$1"; shift
    if ! "$@"; then
        echo "FAILED: $what"
        fail=1
    fi
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log"
    echo "FAILED: cmake --install"
    exit 1
fi

for file in bin/novu bin/grabtool; do
    check "$file is an installed program" test -x "$prefix/$file"
done
for file in share/man/man1/novu.1 share/man/man1/grabtool.1 share/doc/novu/novu.cfg.sample share/doc/novu/demo.txt; do
    check "$file is installed" test -s "$prefix/$file"
done

expected="$(printf 'NOVU v0.04\n.')"
actual="$("$prefix/bin/novu" --version; status=$?; printf .; exit $status)"
check "novu --version exits with status 0" test $? -eq 0
if [ "$actual" != "$expected" ]; then
    echo "FAILED: novu --version printed:"
    printf '%s' "$actual" | od -c
    fail=1
fi
check "grabtool --help" sh -c '"$1" --help >/dev/null' sh "$prefix/bin/grabtool"
check "the installed manual is the project's" cmp -s "$prefix/share/man/man1/novu.1" "$(dirname "$0")/../../doc/novu.1"

# The sample configuration is one NOVU accepts (recount mode reads and
# checks it), and the demo description makes a grab file.
work="$prefix/work"
mkdir "$work"
cp "$prefix/share/doc/novu/novu.cfg.sample" "$work/novu.cfg"
check "the sample configuration is accepted" sh -c 'cd "$1" && "$2" --recount DEMO' sh "$work" "$prefix/bin/novu"
check "the demo description makes a grab file" \
    "$prefix/bin/grabtool" make "$prefix/share/doc/novu/demo.txt" "$work/DEMO.hg"
check "the demo grab file is there" test -s "$work/DEMO.hg"

exit "$fail"
