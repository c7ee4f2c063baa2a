#!/usr/bin/env bash
# The bash completion of listupd (packaging/bash-completion/listupd) as bash-completion loads
# it: each row types a command line and compares what completion offers with what it should.
#
#   tests/completion_test.sh COMPLETION_FILE
#
# Exits with 77 (skipped) where bash-completion is not installed.
set -uo pipefail
completion="${1:?usage: completion_test.sh COMPLETION_FILE}"
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
  echo "bash-completion is not installed"
  exit 77
fi
# As an interactive bash has it (a script's bash has none): an = ends a word.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir files fresh
touch games.bbs jobs.ctl report.txt

failed=0
# row LABEL EXPECTED WORD...: the words as bash hands them over (an = is a word of its own, the
# one completed right after it), the last one being completed; EXPECTED is what is offered, sorted and separated by blanks.
row() {
  local label="$1" expected="$2"
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  # The line as typed: no blanks around an =.
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_LINE="${COMP_LINE// = /=}"
  [[ $COMP_LINE == *" =" ]] && COMP_LINE="${COMP_LINE% =}="
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _listupd listupd "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local offered
  offered="$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)"
  if [ "$offered" != "$expected" ]; then
    echo "FAILED: $label: offered '$offered', expected '$expected'"
    failed=$((failed + 1))
  fi
}

row "the long options" "--help --quiet --report --report-format= --report= --version" listupd --
row "options by their start" "--report --report-format= --report=" listupd --rep
row "every option after a dash" "--help --quiet --report --report-format= --report= --version -h -q" listupd -
row "a list or a control file" "games.bbs" listupd g
row "every name for the first argument" "files fresh games.bbs jobs.ctl report.txt" listupd ""
row "the target after the source" "games.bbs" listupd games.bbs ga
row "only directories for the files directory" "files fresh" listupd games.bbs new.bbs ""
row "options do not count as arguments" "files fresh" listupd -q games.bbs new.bbs ""
row "nothing after the files directory" "" listupd games.bbs new.bbs files ""
row "the report's file" "report.txt" listupd --report = rep
row "the report's formats" "json text" listupd --report-format =
row "the report's format by its start" "json" listupd --report-format = j
row "the report's file, any name" "files fresh games.bbs jobs.ctl report.txt" listupd --report =

if [ "$failed" -gt 0 ]; then
  echo "completion: $failed rows failed"
  exit 1
fi
echo "completion: every row offered what it should"
