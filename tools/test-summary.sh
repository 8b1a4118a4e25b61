#!/usr/bin/env bash
# Reads the results of a test run and prints one closing line
# "N passed, N failed" with the sums over all sources. Exits non-zero when a
# test failed, a source has no readable result, R CMD check reported an ERROR
# or WARNING, or a sanitizer or valgrind report was found; the logs that
# explain a failure are shown (their tails) before the closing line.
#
# Sources, each option repeatable:
#   --cpp OUT        output of a C++ test program; OUT.rc holds its exit code
#   --tool OUT       output of a check under tools/ that ends with a line
#                    "N passed, N failed"; OUT.rc holds its exit code
#   --check DIR      an R CMD check directory (VORNIX.Rcheck)
#   --testthat LOG   output of a testthat run with the check reporter
#   --sanitizer LOG  output to scan for AddressSanitizer/UBSan reports
#   --valgrind LOG   valgrind log; errors whose stack passes VORNIX.so count
#   --log FILE       a log (a build log, say) to show when the result of the
#                    source named next cannot be read
set -uo pipefail

passed=0
failed=0
problems=0
logs=()
fallback_logs=()

say() { printf '%s\n' "$*"; }
problem() { say "FAILED: $*"; problems=$((problems + 1)); }
# The result of the current source is missing: show its fallback logs.
unreadable() {
  problem "$@"
  logs+=("${fallback_logs[@]}")
}

show_tail() {
  local file=$1 lines=${2:-50}
  [ -s "$file" ] || return 0
  say "----- last $lines lines of $file -----"
  # Stack frames inside R's own library say nothing about the failure.
  grep -vE '^ *#[0-9]+ 0x[0-9a-f]+ .*/libR\.so\+0x' "$file" | tail -n "$lines"
  say "-----"
}

# The counts of a testthat summary "[ FAIL f | WARN w | SKIP s | PASS p ]".
add_testthat() {
  local file=$1 line
  line=$(grep -E '^\[ FAIL [0-9]+ \| WARN [0-9]+ \| SKIP [0-9]+ \| PASS [0-9]+ \]' \
    "$file" 2>/dev/null | tail -n 1)
  if [ -z "$line" ]; then
    unreadable "no testthat summary in $file"
    logs+=("$file")
    return
  fi
  local f p s
  f=$(sed -E 's/.*FAIL ([0-9]+).*/\1/' <<<"$line")
  s=$(sed -E 's/.*SKIP ([0-9]+).*/\1/' <<<"$line")
  p=$(sed -E 's/.*PASS ([0-9]+).*/\1/' <<<"$line")
  say "testthat: $p passed, $f failed, $s skipped ($file)"
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$f" -gt 0 ]; then logs+=("$file"); fi
}

# The output OUT of a program that ends with "N passed, N failed" (a C++ test,
# a check under tools/), its exit code in OUT.rc, named `label` in the summary.
add_counted() {
  local label=$1 out=$2 line rc
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$out" 2>/dev/null | tail -n 1)
  rc=$(cat "$out.rc" 2>/dev/null || echo missing)
  if [ -z "$line" ]; then
    unreadable "no result line from $label (exit $rc)"
    logs+=("$out")
    return
  fi
  local p f
  p=$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$line")
  f=$(sed -E 's/^[0-9]+ passed, ([0-9]+) failed.*/\1/' <<<"$line")
  say "$label: $p passed, $f failed"
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$f" -gt 0 ]; then logs+=("$out"); fi
  if [ "$rc" != 0 ] && [ "$f" -eq 0 ]; then
    problem "$label exited with status $rc"
    logs+=("$out")
  fi
}

add_check() {
  local dir=$1 status
  local testout=$dir/tests/testthat.Rout
  [ -f "$testout.fail" ] && testout=$testout.fail
  status=$(grep -E '^Status: ' "$dir/00check.log" 2>/dev/null | tail -n 1)
  if [ -z "$status" ]; then
    unreadable "R CMD check did not finish ($dir/00check.log)"
    logs+=("$dir/00check.log" "$dir/00install.out")
  else
    say "R CMD check: ${status#Status: }"
    grep -E '\.\.\. (WARNING|ERROR|NOTE)$' "$dir/00check.log" | sed 's/^/  /'
    if grep -qE 'ERROR|WARNING' <<<"$status"; then
      problem "R CMD check reported: ${status#Status: }"
      logs+=("$dir/00check.log")
      if grep -q 'can be installed \.\.\. ERROR' "$dir/00check.log"; then
        logs+=("$dir/00install.out")
      fi
    fi
  fi
  if [ -f "$testout" ]; then
    add_testthat "$testout"
  else
    unreadable "no test output in $dir/tests"
  fi
}

scan_sanitizer() {
  local file=$1
  if grep -qE 'runtime error:|ERROR: AddressSanitizer|SUMMARY: (Address|UndefinedBehavior)Sanitizer' "$file" 2>/dev/null; then
    problem "sanitizer report in $file"
    grep -nE -A12 'runtime error:|ERROR: AddressSanitizer' "$file" | head -n 60
  fi
}

# Valgrind prints each error as a block of "==pid== " lines ended by an empty
# one; a block counts when it is an invalid access, a use of uninitialised
# memory or a definite leak and its stack passes through the package's library
# (named as VORNIX.so, or by its .Call entry points where there is debug info).
scan_valgrind() {
  local file=$1 found
  found=$(awk '
    function judge() {
      if (block ~ /Invalid (read|write)|uninitialised|definitely lost/ &&
          block ~ /VORNIX\.so|_VORNIX_[A-Za-z]+R/) print block
      block = ""
    }
    /^==[0-9]+== *$/ { judge(); next }
    { block = block $0 "\n" }
    END { judge() }
  ' "$file")
  if [ -n "$found" ]; then
    problem "valgrind errors in the package code ($file)"
    head -n 80 <<<"$found"
  fi
}

while [ $# -gt 0 ]; do
  case "$1" in
    --log) fallback_logs+=("$2"); shift 2; continue ;;
    --cpp) add_counted "C++ $(basename "$2" .out)" "$2" ;;
    --tool) add_counted "$(basename "$2" .out)" "$2" ;;
    --check) add_check "$2" ;;
    --testthat) add_testthat "$2" ;;
    --sanitizer) scan_sanitizer "$2" ;;
    --valgrind) scan_valgrind "$2" ;;
    *) say "test-summary: unknown option $1" >&2; exit 2 ;;
  esac
  fallback_logs=()
  shift 2
done
if [ "${#logs[@]}" -gt 0 ]; then
  printf '%s\n' "${logs[@]}" | awk '!seen[$0]++' | while IFS= read -r log; do
    show_tail "$log"
  done
fi
say "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$problems" -eq 0 ]
