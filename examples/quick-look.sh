#!/bin/sh
# Regenerates docs/quick-look.png, the README's example picture: builds,
# converts a copy of examples/site.txt with the quick look drawn in
# build/quick-look (the source tree gets no generated files but the PNG),
# and renders site.svg with rsvg-convert (Debian: librsvg2-bin).
#   sh examples/quick-look.sh
set -e
cd "$(dirname "$0")/.."
cmake --preset default > /dev/null
cmake --build --preset default > /dev/null
mkdir -p build/quick-look
cp examples/site.txt build/quick-look/
rm -f build/quick-look/site.svg
(cd build/quick-look && ../chansplit --plot site.txt > /dev/null)
rsvg-convert --format=png -o docs/quick-look.png build/quick-look/site.svg
echo "docs/quick-look.png from build/quick-look/site.svg"
