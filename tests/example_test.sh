#!/bin/sh
# Converts the bundled example with the built program and compares every file
# written, and the transcript, byte for byte with the checked-in results: once
# through the dialogue, once with the export as an argument. Then the exit
# statuses of the command line's usage errors, help and version.
#   sh tests/example_test.sh program golden-folder scratch-folder
set -e
program=$1 golden=$2 scratch=$3
rm -rf "$scratch"
here=$(dirname "$0")
sh "$here/../examples/convert-example.sh" "$program" "$scratch/dialogue" > /dev/null
cd "$scratch/dialogue"
printf 'site\n\n' | "$program" > transcript.txt 2>&1
for file in site.HHZ site.HHN site.HHE site.par site.plp transcript.txt; do
  cmp "$file" "$golden/$file"
done
leftover=$(ls | grep -v -x -E 'site\.(txt|HH[ZNE]|par|plp)|transcript\.txt' || true)
if [ -n "$leftover" ]; then
  echo "unexpected files: $leftover"
  exit 1
fi

# An argument: the same files beside the export, and the dialogue's transcript
# without its two questions, with the folder in the names on the screen.
cd ..
mkdir arguments
cp dialogue/site.txt arguments/
"$program" arguments/site.txt > transcript.txt 2> errors.txt
[ ! -s errors.txt ] || { cat errors.txt; exit 1; }
for file in site.HHZ site.HHN site.HHE site.par site.plp; do
  cmp "arguments/$file" "$golden/$file"
done
sed -e '1s/^Name des Datenfiles \*\.txt, nur \*: *//' -e '$d' \
  -e 's/\([ ]\)site\./\1arguments\/site./' "$golden/transcript.txt" | cmp - transcript.txt
leftover=$(ls arguments | grep -v -x -E 'site\.(txt|HH[ZNE]|par|plp)' || true)
[ -z "$leftover" ] || { echo "unexpected files: $leftover"; exit 1; }

# Where the answers are not echoed, a prompt whose input ended still ends its
# line, and the end of the input ends the dialogue without the closing question.
status=0
"$program" < /dev/null > out.txt 2> err.txt || status=$?
[ "$status" -eq 1 ] && printf 'Name des Datenfiles *.txt, nur *:     \n' | cmp - out.txt
printf 'chansplit: the input ended before a base name was given\n' | cmp - err.txt

expect_status() {
  expected=$1
  shift
  status=0
  "$program" "$@" > out.txt 2> err.txt < /dev/null || status=$?
  [ "$status" -eq "$expected" ] || { echo "chansplit $*: status $status, not $expected"; cat err.txt; exit 1; }
}
expect_status 2 --bogus arguments/site.txt
[ ! -s out.txt ] && grep -q "^chansplit: Usage: chansplit \[OPTIONS\] EXPORT" err.txt
expect_status 2 -j 0 arguments/site.txt
expect_status 2 -q
expect_status 0 --help
grep -q "^Usage: chansplit \[OPTIONS\] EXPORT" out.txt && [ ! -s err.txt ]
expect_status 0 -V
grep -q -x "chansplit [0-9]*\.[0-9]*\.[0-9]*" out.txt
expect_status 1 arguments/site.txt missing
grep -q -x "chansplit: 2 exports: 1 converted, 1 not converted" err.txt
grep -q -x "chansplit: not converted: missing.txt" err.txt
