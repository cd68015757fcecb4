#!/bin/sh
# Checks the packages of the default build: the tar.gz unpacked into a fresh
# prefix holds the program, the man page and the README, and nothing else;
# the installed program converts the example both ways (the dialogue and an
# argument, by the example test); the man page renders without warnings; the
# .deb holds the same files.
#   sh tests/package_test.sh build-folder golden-folder scratch-folder
set -e
build=$(cd "$1" && pwd)
golden=$(cd "$2" && pwd)
scratch=$3
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
rm -rf "$scratch"
mkdir -p "$scratch/prefix"
scratch=$(cd "$scratch" && pwd)

# The program, its man page and the README, and nothing else: the notes for
# developers (docs/) stay in the repository.
installed="bin/chansplit
share/doc/chansplit/README.md
share/man/man1/chansplit.1"

tar -xzf "$build/chansplit-$version-Linux.tar.gz" -C "$scratch/prefix" --strip-components=1
prefix=$scratch/prefix
in_tar=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$in_tar" = "$installed" ] || { printf 'the tar.gz holds:\n%s\n' "$in_tar"; exit 1; }
[ "$("$prefix/bin/chansplit" --version)" = "chansplit $version" ]

# Both ways of running, compared with the checked-in results.
sh "$here/example_test.sh" "$prefix/bin/chansplit" "$golden" "$scratch/example"

# The man page renders, and groff has nothing to say about it.
warnings=$(man --warnings -l "$prefix/share/man/man1/chansplit.1" 2>&1 > "$scratch/man.txt")
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
grep -q "chansplit \[options\] EXPORT" "$scratch/man.txt"
grep -q "EXIT STATUS" "$scratch/man.txt"

dpkg-deb -c "$build/chansplit_${version}_amd64.deb" > "$scratch/deb.txt"
in_deb=$(grep -v '^d' "$scratch/deb.txt" | sed 's|.* \./usr/||' | LC_ALL=C sort)
[ "$in_deb" = "$installed" ] || { printf 'the .deb holds:\n%s\n' "$in_deb"; exit 1; }
echo "packages: ok"
