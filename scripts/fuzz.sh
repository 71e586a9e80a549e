#!/usr/bin/env bash
# Builds the core's fuzz targets (libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz and runs them for SECONDS
# (default 60) in all: the sample loops (core_fuzz, from the seed corpus in
# core/fuzz/corpus) for two thirds of it, the messaging proxy's forwarding
# loop (proxy_fuzz) for the rest. What they find on the way stays in
# build/fuzz/corpus and build/fuzz/proxy_corpus; a failing input is written
# to build/fuzz/ and the script fails.
#
#     bash scripts/fuzz.sh [SECONDS]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
out="$root/build/fuzz"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# clang with libFuzzer's runtime.
mkdir -p "$out"
probe() {
    command -v clang++ >/dev/null 2>&1 &&
        echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -x c++ -fsanitize=fuzzer,address,undefined -o "$out/probe" - >/dev/null 2>&1
}
if ! probe; then
    echo "Installing clang and its sanitizer runtimes for the fuzz target"
    as_root apt-get update -q
    # libFuzzer's runtime is in libclang-rt; clang's recommended packages are
    # not needed for it.
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
    probe
fi

flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=all -DORVANE_AVX2_KERNELS=1
       -Icore/include -Icore/src -Icore/tests)
objects=()
pids=()
for src in core/src/*.cpp core/fuzz/core_fuzz.cpp core/fuzz/proxy_fuzz.cpp; do
    obj="$out/$(basename "$src" .cpp).o"
    extra=()
    # The instruction-set copies are built as the core's build builds them:
    # no fused multiply-add, so that all give the same bits.
    case "$(basename "$src")" in
    kernels_baseline.cpp) extra=(-ffp-contract=off) ;;
    kernels_avx2.cpp) extra=(-ffp-contract=off -mavx2) ;;
    esac
    clang++ "${flags[@]}" "${extra[@]}" -c "$src" -o "$obj" &
    pids+=($!)
    objects+=("$obj")
done
for pid in "${pids[@]}"; do
    wait "$pid"
done
core_objects=()
for obj in "${objects[@]}"; do
    case "$(basename "$obj")" in proxy_loop.o | proxy_memory.o | proxy_fuzz.o) ;; *) core_objects+=("$obj") ;; esac
done
clang++ -fsanitize=fuzzer,address,undefined "${core_objects[@]}" -o "$out/core_fuzz"
clang++ -fsanitize=fuzzer,address,undefined "$out/proxy_loop.o" "$out/proxy_fuzz.o" \
    -o "$out/proxy_fuzz"

# Runs one target for its share of the time; its progress lines go to a log,
# whose end shows when it fails.
run() {
    local name="$1" share="$2"
    shift 2
    mkdir -p "$@"
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$out/$name" -max_total_time="$share" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/" "$@" >"$out/$name.log" 2>&1; then
        tail -n 80 "$out/$name.log"
        echo "$name fuzz target failed; the log is $out/$name.log" >&2
        exit 1
    fi
    echo "$name:"
    grep -E '^Done|^stat::(number_of_executed_units|new_units_added)' "$out/$name.log"
}
proxy_share=$((seconds / 3))
run core_fuzz $((seconds - proxy_share)) "$out/corpus" core/fuzz/corpus
run proxy_fuzz "$proxy_share" "$out/proxy_corpus"
