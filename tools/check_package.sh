#!/usr/bin/env bash
# Builds the Debian package and an install into a staging folder, and checks
# both: the package holds the program, its manual page and the README; the
# program has the ncurses pieces it draws with linked in, so it needs no
# terminal library at start-up and the package depends on none; the program
# runs from a temporary root the package is unpacked into, and from the
# staged `make install`.
#
#   bash tools/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check_package.sh: $*" >&2
  exit 1
}

make deb
shopt -s nullglob
packages=(build-release/tarnova_*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one package in build-release/, found ${#packages[@]}"
package="${packages[0]}"

contents="$(dpkg-deb --contents "$package")"
for path in ./usr/bin/tarnova ./usr/share/man/man1/tarnova.1 ./usr/share/doc/tarnova/README.md; do
  grep -q " $path\$" <<<"$contents" || fail "$package lacks $path"
done
depends="$(dpkg-deb --field "$package" Depends)"
grep -q "libc6" <<<"$depends" || fail "$package does not depend on the C library: $depends"
if grep -Eq "libncurses|libtinfo" <<<"$depends"; then
  fail "$package depends on a terminal library it has linked in: $depends"
fi

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$package" "$root/package"
needed="$(objdump -p "$root/package/usr/bin/tarnova" | sed -n 's/^ *NEEDED *//p' | tr '\n' ' ')"
if grep -Eq "ncurses|tinfo" <<<"$needed"; then
  fail "the packaged program loads a terminal library at every start: $needed"
fi
version="$("$root/package/usr/bin/tarnova" --version)"
[ "$version" = "tarnova $(dpkg-deb --field "$package" Version)" ] || fail "the packaged program says '$version'"

make install DESTDIR="$root/staged" PREFIX=/usr/local
[ -f "$root/staged/usr/local/share/man/man1/tarnova.1" ] || fail "make install left out the manual page"
"$root/staged/usr/local/bin/tarnova" --version >/dev/null || fail "the installed program does not run"

echo "check_package.sh: $package ($depends) and make install are fine"
