#!/bin/sh
# Checks the packages of the default build: the tar.gz unpacked into a fresh
# prefix holds the program, the man page and the README; the installed
# program converts the example both ways (the dialogue and an argument, by
# the example test); the man page renders without warnings; the .deb holds
# the same files.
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

tar -xzf "$build/chansplit-$version-Linux.tar.gz" -C "$scratch/prefix" --strip-components=1
prefix=$scratch/prefix
for file in bin/chansplit share/man/man1/chansplit.1 share/doc/chansplit/README.md; do
  [ -f "$prefix/$file" ] || { echo "the tar.gz lacks $file"; exit 1; }
done
[ "$("$prefix/bin/chansplit" --version)" = "chansplit $version" ]

# Both ways of running, compared with the checked-in results.
sh "$here/example_test.sh" "$prefix/bin/chansplit" "$golden" "$scratch/example"

# The man page renders, and groff has nothing to say about it.
warnings=$(man --warnings -l "$prefix/share/man/man1/chansplit.1" 2>&1 > "$scratch/man.txt")
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
grep -q "chansplit \[options\] EXPORT" "$scratch/man.txt"
grep -q "EXIT STATUS" "$scratch/man.txt"

dpkg-deb -c "$build/chansplit_${version}_amd64.deb" > "$scratch/deb.txt"
for file in usr/bin/chansplit usr/share/man/man1/chansplit.1 usr/share/doc/chansplit/README.md; do
  grep -q " \./$file\$" "$scratch/deb.txt" || { echo "the .deb lacks $file"; exit 1; }
done
echo "packages: ok"
