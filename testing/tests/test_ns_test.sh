#!/usr/bin/env bash
# The tests' own machines (testing/vmr-test-ns), tried from the machine they run on:
#
#   test_ns_test.sh <vmr-test-ns> <program folder> <source folder> <RPC test program>...
#
# Run it inside a machine of its own too (vmr-test-ns --rpcbind): its rpcbind then
# plays this machine's, and nothing here touches the real one.
#  1. Another copy of the suite (arraysvc, cmdserver, evtsender, cmdrelay, evtrelay) is
#     registered with "this machine's" rpcbind; the RPC tests, each in a machine of
#     its own, pass, and afterwards that copy still runs, is registered on the same
#     ports and answers.
#  2. A test killed with SIGKILL, or the wrapper killed so (ctest's time-out), leaves
#     no process and no file in /tmp behind, and no rpcbind registration.
set -u
ns=$1 bin=$2 src=$3
shift 3
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work=$(mktemp -d /tmp/vmr-ns-test-XXXXXX)
export VMR_ROOT=$work/root
mkdir -p "$VMR_ROOT"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ "$failures" = 0 ] && rm -rf "$work"
}
trap cleanup EXIT

registrations() { rpcinfo -p 127.0.0.1 2>/dev/null | awk '$1 == 300503 || $1 == 300504' | sort; }
wait_for() {  # wait_for <what> <shell condition>, tried again until it holds (10 s)
  for _ in $(seq 200); do eval "$2" && return 0; sleep 0.05; done
  fail "$1"
  return 1
}

# ---- 1. another copy of the suite on "this machine's" rpcbind ----
cp "$src/arraysvc/config/default.json" "$VMR_ROOT/arraysvc.json"
"$bin/arraysvc" --config "$VMR_ROOT/arraysvc.json" >"$work/arraysvc.log" 2>&1 &
pids+=($!)
wait_for "the other copy's arraysvc serves" '"$bin/arraysvc" --control ping 2>/dev/null | grep -q pong'
echo demo | "$bin/vmrpassword" >/dev/null 2>&1
start() { "$bin/$1" >"$work/$1.log" 2>&1 & pids+=($!); }
start cmdserver
wait_for "the other copy's cmdserver registers" 'registrations | grep -q "^ *300503"'
for program in evtsender cmdrelay evtrelay; do start $program; done
wait_for "the other copy registers 300503 and 300504" \
  '[ "$(registrations | awk "{print \$1}" | sort -u | wc -l)" = 2 ]'
before=$(registrations)
echo "the other copy's registrations:"
echo "$before"

for test in "$@"; do
  if "$ns" --rpcbind "$bin/$test" >"$work/$test.log" 2>&1; then
    echo "passed: $test"
  else
    cat "$work/$test.log"
    fail "$test, run beside the other copy"
  fi
done

for p in "${pids[@]}"; do
  kill -0 "$p" 2>/dev/null || { tail -n +1 "$work"/*.log; fail "process $p of the other copy ended"; }
done
after=$(registrations)
[ "$after" = "$before" ] || fail "the other copy's registrations changed: $after"
rpcinfo -t 127.0.0.1 300503 1 >/dev/null 2>&1 || fail "the other copy's cmdserver does not answer"
rpcinfo -t 127.0.0.1 300504 1 >/dev/null 2>&1 || fail "the other copy's evtrelay does not answer"

# ---- 2. nothing outlives a killed test or a killed wrapper ----
# The "test" registers a program with its rpcbind, starts arraysvc (not tied to it
# in any way), leaves a file in its /tmp, and waits.
tag=vmr-inner-$$-$RANDOM
inner_test() {
  exec "$ns" --rpcbind bash -c '
    cp "$3/arraysvc/config/default.json" "/tmp/$1.json"
    mkdir -p /tmp/root
    VMR_ROOT=/tmp/root "$2/arraysvc" --config "/tmp/$1.json" >/dev/null 2>&1 &
    touch "/tmp/$1-left-behind"
    (VMR_ROOT=/tmp/root exec -a "cmdserver-$1" "$2/cmdserver" >/dev/null 2>&1) &
    exec -a "test-$1" sleep 3600' inner "$tag" "$bin" "$src" >/dev/null 2>&1
}
left() { pgrep -f -- "$tag" | grep -vx "$$" || true; }
rpcbinds() { pgrep -x rpcbind | wc -l; }
rpcbinds_before=$(rpcbinds)

for victim in test wrapper; do
  inner_test &
  wrapper=$!
  wait_for "the $victim's test comes up" 'pgrep -f -- "^test-$tag" >/dev/null'
  wait_for "the $victim's test starts arraysvc" 'pgrep -f -- "$tag.json" >/dev/null'
  wait_for "the $victim's test starts cmdserver" 'pgrep -f -- "^cmdserver-$tag" >/dev/null'
  echo "the $victim's processes: $(left | wc -l), its rpcbind among $(rpcbinds)"
  if [ "$victim" = test ]; then
    kill -9 "$(pgrep -f -- "^test-$tag")"
  else
    kill -9 "$wrapper"
  fi
  wait "$wrapper" 2>/dev/null
  wait_for "nothing of the killed $victim stays" '[ -z "$(left)" ]' || ps -f -p "$(left | paste -sd,)"
  [ -e "/tmp/$tag-left-behind" ] && fail "the killed $victim's /tmp is seen outside"
  wait_for "the killed $victim's rpcbind ends" '[ "$(rpcbinds)" = "$rpcbinds_before" ]'
  [ "$(registrations)" = "$before" ] || fail "registrations changed after the killed $victim"
  echo "killed the $victim"
done

[ "$failures" = 0 ] && echo "all held" && exit 0
exit 1
