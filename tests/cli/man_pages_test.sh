#!/usr/bin/env bash
# The manual pages of velmo-convert and VelmoMgr: formatted without a single warning by groff
# and man, and not drifted from the programs (every option of velmo-convert --help, every
# message VelmoMgr can show). Skipped (77) when groff or man is not installed.
#   man_pages_test.sh SOURCE_DIR BIN_DIR
set -u
source_dir=$1
bin=$2
if ! command -v groff >/dev/null || ! command -v man >/dev/null; then
    echo "groff or man is not installed: skipped"
    exit 77
fi
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The text a reader sees, hyphenation and adjustment off so words can be looked for.
rendered() {
    sed '1i .nh\n.na' "$1" | man -l -E UTF-8 - 2>/dev/null | tr -s ' \n' ' '
}

for page in velmo-convert.1 VelmoMgr.1; do
    file=$source_dir/data/man/$page
    [[ -r $file ]] || { fail "$page is missing"; continue; }
    warnings=$(groff -ww -z -t -Tutf8 -man "$file" 2>&1)
    [[ -z $warnings ]] || fail "groff on $page: $warnings"
    warnings=$(man --warnings -l -E UTF-8 "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man on $page: $warnings"
done

text=$(rendered "$source_dir/data/man/velmo-convert.1")
for option in $("$bin/velmo-convert" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [[ $text == *"$option"* ]] || fail "velmo-convert(1) does not describe $option"
done
for word in "EXIT STATUS" "NO_COLOR" "user.reg" "EXAMPLES"; do
    [[ $text == *"$word"* ]] || fail "velmo-convert(1) lacks $word"
done

text=$(rendered "$source_dir/data/man/VelmoMgr.1")
while IFS= read -r message; do
    [[ $text == *"$message"* ]] || fail "VelmoMgr(1) does not list \"$message\""
done < <(grep -o 'Internal error #[0-9]*\. [^".\\]*\.' "$source_dir/manager/main.cpp")
for word in "UTF-16" "EXIT STATUS" "user.reg"; do
    [[ $text == *"$word"* ]] || fail "VelmoMgr(1) lacks $word"
done

if ((failures > 0)); then
    echo "$failures failures"
    exit 1
fi
echo "manual pages formatted cleanly and describe every option and message"
