# Sourced by fuzz/replay and scripts/fuzz-all: points the sanitizers of clang 16 at LLVM 16's
# symbolizer, so that their stacks name functions and lines (an older or newer llvm-symbolizer on
# the PATH may read clang 16's debug information wrongly or not at all). A path already set wins.
orvane_fuzz_symbolizer() {
    local found
    found="$(command -v llvm-symbolizer-16 2>/dev/null || true)"
    if [ -z "$found" ] && [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
        found=/usr/lib/llvm-16/bin/llvm-symbolizer
    fi
    if [ -z "$found" ]; then
        return 0
    fi
    export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$found}"
    export UBSAN_SYMBOLIZER_PATH="${UBSAN_SYMBOLIZER_PATH:-$found}"
    export LLVM_SYMBOLIZER_PATH="${LLVM_SYMBOLIZER_PATH:-$found}"
}
orvane_fuzz_symbolizer
