# Sourced by the benchmark scripts. best_of CMD...: the best wall time, in
# nanoseconds, of running the command $runs times, its output discarded.
best_of() {
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        elapsed=$((end - start))
        if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
        i=$((i + 1))
    done
    echo "$best"
}
