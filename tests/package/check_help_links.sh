#!/bin/sh
# Every link of the help pages and every entry of their contents leads to a
# page that the help folder and the compiled help file both hold.
# $1: the build folder.
set -eu
pages="$1/wendle-help"
listed=$(chmls "$1/wendle.chm")
cd "$pages"
targets=$(grep -oh -e 'href="[^"]*"' -e '"Local" value="[^"]*"' ./*.html toc.hhc |
          sed -e 's/.*="//' -e 's/"$//' -e 's/#.*//' | sort -u)
[ -n "$targets" ] || { echo "no links found in $pages"; exit 1; }
status=0
for t in $targets; do
  case "$t" in *:*) continue ;; esac  # mailto:, https: and the like
  if [ ! -f "$t" ]; then echo "broken link: $t"; status=1; continue; fi
  printf '%s\n' "$listed" | grep -q "/$t\$" || { echo "not in wendle.chm: $t"; status=1; }
done
exit $status
