#!/bin/sh
# Converts the bundled example export: copies site.txt into a scratch folder
# (build/example unless one is given), answers the prompt with "site" and the
# closing question with an empty line, and lists the files written.
#   sh examples/convert-example.sh [program] [folder]
set -e
examples=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "${1:-build/chansplit}")" && pwd)/$(basename "${1:-build/chansplit}")
folder=${2:-build/example}
mkdir -p "$folder"
cp "$examples/site.txt" "$folder/"
cd "$folder"
rm -f site.par site.plp site.HH?
echo "(answering the prompt with: site)"
status=0
printf 'site\n\n' | "$program" || status=$?
echo "exit status $status; files in $(pwd):"
ls -l site.*
exit $status
