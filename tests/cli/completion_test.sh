#!/usr/bin/env bash
# velmo-convert's bash completion as bash runs it: registered for the command, and what it
# offers for a table of command lines (options, each option's values, --bitrate by the --to
# format, sources and folders). Skipped (77) when bash-completion is not installed.
#   completion_test.sh COMPLETION_FILE BIN_DIR
set -u
completion=$(realpath "$1")
bin=$(realpath "$2")
main=/usr/share/bash-completion/bash_completion
if [[ ! -r $main ]]; then
    echo "bash-completion is not installed: skipped"
    exit 77
fi
# shellcheck source=/dev/null
source "$main"
# shellcheck source=/dev/null
source "$completion"
PATH="$bin:$PATH"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[[ $(complete -p velmo-convert 2>/dev/null) == *"-F _velmo_convert velmo-convert"* ]] ||
    fail "not registered: $(complete -p velmo-convert 2>&1)"

work=$(mktemp -d "${VELMO_TEST_TMP:-${TMPDIR:-/tmp}}/completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.wav b.FLAC c.mp3 notes.txt -- --tricky.wav

# Completes `velmo-convert LINE` with the cursor at its end the way bash calls a completion
# function (words split at spaces and at "=", as bash's word breaks do) and prints the offers
# sorted on one line.
offers() {
    local command=$1 line=$2 token
    COMP_LINE="velmo-convert $line"
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=(velmo-convert)
    for token in $line; do
        if [[ $token == *=* ]]; then
            COMP_WORDS+=("${token%%=*}" "=")
            [[ -n ${token#*=} ]] && COMP_WORDS+=("${token#*=}")
        else
            COMP_WORDS+=("$token")
        fi
    done
    [[ $line == *" " || $line == *"=" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _velmo_convert "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

listed=$(velmo-convert --formats | sort | tr '\n' ' ' | sed 's/ $//')
[[ -n $listed ]] || fail "velmo-convert --formats listed nothing"
jobs=$(getconf _NPROCESSORS_ONLN)

# the line typed after "velmo-convert " (cursor at its end) : the offers expected
cases=(
    "--t:--to"
    "--to :$listed"
    "--to fl:flac"
    "--to=fl:flac"
    "--to flac --bitrate :0 1 2 3 4 5 6 7 8"
    "--to mp3 --bitrate 3:32 320"
    "--to=MP3 --bitrate 3:32 320"
    "--to ape --bitrate=:1000 2000 3000 4000"
    "--to ogg --bitrate 1:112 128 160 192"
    "--to wav --bitrate :"
    "--bitrate :"
    "--quality :high low normal"
    "--existing :reconvert skip"
    "--sort a:album artist artist,album"
    "--limit-cpu :25 50 75 auto off"
    "--delete-source --k:"
    "--keep-source --de:"
    "--quality low --b:"
    "--bitrate 128 --q:--quiet"
    "-q --q:--quality"
    "-o sub --o:"
    "--output=sub --o:"
    "--to flac :--tricky.wav a.wav b.FLAC c.mp3 sub"
    "-o :sub"
    "--output s:sub"
    "--to flac -- --t:--tricky.wav"
    "--version :"
)
for case in "${cases[@]}"; do
    line=${case%:*}
    expected=${case##*:}
    got=$(offers velmo-convert "$line")
    [[ $got == "$expected" ]] || fail "'$line': offered '$got', expected '$expected'"
done

# Every long option the help lists is offered on an empty line.
offered=" $(offers velmo-convert "--") "
for option in $(velmo-convert --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [[ $offered == *" $option "* ]] || fail "$option is in --help but not offered"
done

# The jobs run from one to the processors online.
got=$(offers velmo-convert "--jobs ")
[[ $got == *"1"* && " $got " == *" $jobs "* ]] || fail "--jobs offered '$got' ($jobs processors)"

# Without a program to ask, every format of the table is offered.
got=$(offers "$work/no-such-program" "--to ")
[[ $got == "ape flac mp3 ogg wav wma" ]] || fail "without the program: '$got'"

if ((failures > 0)); then
    echo "$failures failures"
    exit 1
fi
echo "all completion cases passed"
