#!/bin/sh
# Converts the bundled example with the built program and compares every file
# written, and the transcript, byte for byte with the checked-in results.
#   sh tests/example_test.sh program golden-folder scratch-folder
set -e
program=$1 golden=$2 scratch=$3
rm -rf "$scratch"
here=$(dirname "$0")
sh "$here/../examples/convert-example.sh" "$program" "$scratch" > /dev/null
cd "$scratch"
printf 'site\n\n' | "$program" > transcript.txt 2>&1
for file in site.HHZ site.HHN site.HHE site.par site.plp transcript.txt; do
  cmp "$file" "$golden/$file"
done
leftover=$(ls | grep -v -x -E 'site\.(txt|HH[ZNE]|par|plp)|transcript\.txt' || true)
if [ -n "$leftover" ]; then
  echo "unexpected files: $leftover"
  exit 1
fi
