#!/usr/bin/env bash
# Checks that a module loaded by a file manager exports exactly its entry points and nothing of
# the core or the helpers inside it.
#
#   module_exports_test.sh MODULE SYMBOL...
set -u
module=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only --format=posix "$module" | awk '{print $1}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "$module exports:"
  echo "$actual"
  echo "expected exactly:"
  echo "$expected"
  exit 1
fi
