#!/bin/sh
# The core's objects, linked together, may leave only the platform seam's
# functions and memcpy, memset, memmove and memcmp to be found elsewhere.
# usage: check_freestanding.sh LD NM PLATFORM_HEADER OBJECT...
set -eu
ld=$1 nm=$2 header=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$ld" -r -o "$tmp/core.o" "$@"
# The seam: every function the header declares.
sed -n 's/^[^/#].* \**\([A-Z][A-Za-z]*\)(.*/\1/p' "$header" | sort -u > "$tmp/allowed"
printf '%s\n' memcpy memset memmove memcmp >> "$tmp/allowed"
"$nm" -u -C "$tmp/core.o" | sed 's/^ *U //; s/(.*//' | sort -u > "$tmp/needed"
extra=$(grep -vxF -f "$tmp/allowed" "$tmp/needed" || true)
if [ -n "$extra" ]; then
  echo "the core needs more than the platform seam:"
  echo "$extra"
  exit 1
fi
echo "the core needs only: $(tr '\n' ' ' < "$tmp/needed")"
