#!/bin/sh
# Converts the bundled example with chansplit.exe under Wine and compares its
# files with the Linux results: the same bytes, with CR LF line ends. Then
# converts it once more under a base name with blanks and a non-ASCII letter
# (in the ANSI code page), which must name the files as typed, with a warning
# and exit status 1, since the SEIFE filter program would split such names;
# and with the export given as an argument, as dropping it onto the .exe does,
# and as a path starting with /, which is no option.
#   sh tests/windows_example_test.sh chansplit.exe golden-folder scratch-folder
set -e
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
golden=$(cd "$2" && pwd)
scratch=$3
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
# Wine decodes the Linux side's file names by the locale, and takes its ANSI
# code page from it: the names below are written in UTF-8, and a UTF-8 locale
# gives Windows-1252. Without one (a bare CI shell) "é" cannot be named.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# A step that fails without a word of its own (a conversion whose standard
# error went to a file) says where the script stopped and what it had said.
trap 'status=$?; if [ "$status" -ne 0 ]; then
  echo "windows example: failed with status $status in $(pwd)"
  for file in errors.txt blank-errors.txt; do [ ! -s "$file" ] || { echo "$file:"; cat "$file"; }; done
fi' EXIT
# A fresh Wine prefix is set up at the first start, with messages of Wine's
# own on stderr: set it up first, so that stderr holds chansplit's alone.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/system.reg" ]; then
  echo "setting up the Wine prefix $prefix"
  "$wine" wineboot --init > /dev/null 2>&1 || true
  "${WINESERVER:-$(dirname "$wine")/wineserver64}" -w
fi
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
cp "$here/../examples/site.txt" .

printf 'site\r\n\r\n' | "$wine" "$exe" > transcript.txt 2> errors.txt
[ ! -s errors.txt ] || { cat errors.txt; exit 1; }
for file in site.HHZ site.HHN site.HHE site.par site.plp; do
  sed 's/$/\r/' "$golden/$file" | cmp - "$file"
done
tr -d '\r' < transcript.txt | cmp - "$golden/transcript.txt"
leftover=$(ls | grep -v -x -E 'site\.(txt|HH[ZNE]|par|plp)|transcript\.txt|errors\.txt' || true)
[ -z "$leftover" ] || { echo "unexpected files: $leftover"; exit 1; }

# Latin-1 0xE9 is "é" in Windows-1252, Wine's ANSI code page here; Wine keeps
# the name in UTF-8 on the Linux side.
cp site.txt "my site é.txt"
status=0
printf 'my site \351\r\n\r\n' | "$wine" "$exe" > /dev/null 2> blank-errors.txt || status=$?
[ "$status" -eq 1 ] || { echo "a base name with blanks: exit status $status, expected 1"; exit 1; }
grep -q 'holds a blank, and the SEIFE filter program reads a fil line.s names only up to a blank' blank-errors.txt ||
  { cat blank-errors.txt; exit 1; }
for file in HHZ HHN HHE par plp; do
  [ -f "my site é.$file" ] || { echo "missing: my site é.$file"; ls; exit 1; }
done
# A second run replaces the files it wrote the first time.
printf 'site\r\n\r\n' | "$wine" "$exe" > /dev/null
sed 's/$/\r/' "$golden/site.HHZ" | cmp - site.HHZ

# The export as an argument: the same files, no questions (stdin is closed).
mkdir dropped
cp site.txt dropped/
"$wine" "$exe" dropped/site.txt < /dev/null > dropped-transcript.txt 2> errors.txt
[ ! -s errors.txt ] || { cat errors.txt; exit 1; }
for file in site.HHZ site.HHN site.HHE site.par site.plp; do
  sed 's/$/\r/' "$golden/$file" | cmp - "dropped/$file"
done
# Options start with -: an argument starting with / is a path (Wine's Z:
# is the Linux root, so the scratch folder's Linux path names it), and /q is
# one too, not -q.
mkdir slashed
cp site.txt slashed/
"$wine" "$exe" "$(pwd)/slashed/site.txt" < /dev/null > /dev/null 2> errors.txt
[ ! -s errors.txt ] || { cat errors.txt; exit 1; }
sed 's/$/\r/' "$golden/site.HHZ" | cmp - slashed/site.HHZ
status=0
"$wine" "$exe" /q < /dev/null > /dev/null 2> errors.txt || status=$?
[ "$status" -eq 1 ] && grep -q "cannot open input file /q.txt" errors.txt || { echo "status $status"; cat errors.txt; exit 1; }
# A name the ANSI code page cannot hold is reported, and nothing is opened
# under a mangled name.
cp site.txt "dropped/?.txt"
status=0
"$wine" "$exe" "dropped/Ω.txt" < /dev/null > /dev/null 2> errors.txt || status=$?
[ "$status" -eq 1 ] && grep -q "its name cannot be written in this system's code page, which the parameter files use" errors.txt || { echo "status $status"; cat errors.txt; exit 1; }
[ ! -e "dropped/?.par" ] || { echo "a mangled name was opened"; exit 1; }
echo "windows example: ok"
