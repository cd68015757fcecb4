#!/bin/sh
# Checks the packages of the default build: the tar.gz unpacked into a fresh
# prefix holds the program, the man page and the README, and nothing else;
# the installed program converts the example both ways (the dialogue and an
# argument, by the example test) and a card as the README shows it (--check,
# -o, -q, --report); the man page renders without warnings and names what the
# README lists; the .deb and cmake --install hold the same files, the man page
# gzipped in each.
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
share/man/man1/chansplit.1.gz"

tar -xzf "$build/chansplit-$version-Linux.tar.gz" -C "$scratch/prefix" --strip-components=1
prefix=$scratch/prefix
in_tar=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$in_tar" = "$installed" ] || { printf 'the tar.gz holds:\n%s\n' "$in_tar"; exit 1; }
[ "$("$prefix/bin/chansplit" --version)" = "chansplit $version" ]

# Both ways of running, compared with the checked-in results.
sh "$here/example_test.sh" "$prefix/bin/chansplit" "$golden" "$scratch/example"

# A card as the README shows it: looked at first, then converted into
# another folder, silent on success, with a report a script can read.
mkdir -p "$scratch/campaign/field"
cp "$here/../examples/site.txt" "$scratch/campaign/field/a.txt"
cp "$here/../examples/site.txt" "$scratch/campaign/field/B.TXT"
(
  cd "$scratch/campaign"
  before=$(ls -l field)
  "$prefix/bin/chansplit" --check field/ > check.txt 2> check-err.txt
  grep -q "data would be written into file field/B.HHZ" check.txt
  [ "$(ls -l field)" = "$before" ] || { echo "--check changed the card"; exit 1; }
  "$prefix/bin/chansplit" -q -o converted/ --report converted.json field/ > out.txt 2> err.txt
  [ ! -s out.txt ] && [ ! -s err.txt ] || { echo "-q said something on success"; cat out.txt err.txt; exit 1; }
  [ "$(ls -l field)" = "$before" ] || { echo "-o wrote beside the exports"; exit 1; }
  for file in a.HHZ a.par a.plp B.HHZ B.par B.plp; do
    [ -f "converted/$file" ] || { echo "-o did not write converted/$file"; exit 1; }
  done
  python3 -c '
import json, sys
report = json.load(open("converted.json"))
assert report["chansplit"] == sys.argv[1], report["chansplit"]
assert [e["export"] for e in report["exports"]] == ["field/B.TXT", "field/a.txt"], report["exports"]
for e in report["exports"]:
    assert e["status"] == 0 and e["outcome"] == "converted", e
    assert all(s["written"] for s in e["sets"]), e
' "$version"
)

# The man page renders, and groff has nothing to say about it.
warnings=$(man --warnings -l "$prefix/share/man/man1/chansplit.1.gz" 2>&1 > "$scratch/man.txt")
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
grep -q "chansplit \[options\] EXPORT" "$scratch/man.txt"
grep -q "EXIT STATUS" "$scratch/man.txt"
grep -q "/usr/share/doc/chansplit/README.md" "$scratch/man.txt"
for text in "BASE.svg" "the JSON report" "a folder that holds no export" "ends before it starts" \
  "blanks in a fil" "blocks do not follow on"; do
  tr -s ' \n' '  ' < "$scratch/man.txt" | grep -q "$text" || { echo "the man page lacks: $text"; exit 1; }
done

dpkg-deb -c "$build/chansplit_${version}_amd64.deb" > "$scratch/deb.txt"
in_deb=$(grep -v '^d' "$scratch/deb.txt" | sed 's|.* \./usr/||' | LC_ALL=C sort)
[ "$in_deb" = "$installed" ] || { printf 'the .deb holds:\n%s\n' "$in_deb"; exit 1; }
cmake --install "$build" --prefix "$scratch/installed" > /dev/null
in_install=$(cd "$scratch/installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$in_install" = "$installed" ] || { printf 'cmake --install wrote:\n%s\n' "$in_install"; exit 1; }
echo "packages: ok"
