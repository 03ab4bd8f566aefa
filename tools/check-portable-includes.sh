#!/usr/bin/env bash
# Fails when a source outside a linux/ folder includes a system header of the platform.
set -u
root=${1:-.}
cd "$root" || exit 2
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|fcntl\.h|dirent\.h|poll\.h|pthread\.h|spawn\.h|dlfcn\.h|semaphore\.h|sys/[^>]*|linux/[^>]*|scsi/[^>]*)>'
hits=$(git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.cc' 2>/dev/null \
  | grep -v -E '(^|/)linux/' \
  | xargs -r grep -n -E "$pattern" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "platform headers outside linux/ folders:"
  echo "$hits"
  exit 1
fi
echo "portable includes: ok"
