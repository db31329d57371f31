#!/bin/sh
# The time of the last commit of the tree at $1 (seconds since 1970), for SOURCE_DATE_EPOCH; a
# tree that is not a git checkout prints nothing.
git -C "$1" log -1 --format=%ct 2>/dev/null || true
