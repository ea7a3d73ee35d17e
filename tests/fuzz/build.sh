#!/bin/sh
# Builds the fuzzers and their seeds outside CMake, with the release's own clang:
#   sh tests/fuzz/build.sh [OUT]            (OUT defaults to /tmp/marbelow-fuzz)
#   sh tests/fuzz/build.sh --replay [OUT]   then runs every kept input through each fuzzer once
# Fuzzing, for example ten minutes of each:
#   OUT/decode_fuzzer OUT/corpus-decode OUT/seeds -max_total_time=600 -rss_limit_mb=2048 -timeout=10
#   OUT/thumbnail_fuzzer OUT/corpus-thumbnail OUT/seeds -max_total_time=600 -rss_limit_mb=2048 -timeout=10
# The kept corpus (tests/fuzz/corpus, see the README there) is among the seeds.
set -eu
replay=0
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-/tmp/marbelow-fuzz}
mkdir -p "$out/seeds"
# Debian 12's clang is 14 and Debian 13's 19; both take these flags.
cxx=${CXX_FUZZ:-clang++}

# The codecs and the thumbnail path need neither Qt nor the name order: no Qt here.
codecs="$root/platform/image/image.cpp $root/platform/codecs/*.cpp $root/platform/files/files.cpp
        $root/platform/pool/decode_ahead.cpp
        $root/gallery/resample.cpp $root/gallery/resample_kernels.cpp $root/gallery/thumbnail_maker.cpp"
flags="-std=c++20 -g -O1 -I$root -Wall -Wextra -Wpedantic"
fuzz="-DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
libs="-ljpeg -lpng -lz -lgif -llcms2"

# shellcheck disable=SC2086
"$cxx" $flags $fuzz $codecs "$root/tests/fuzz/decode_fuzzer.cpp" $libs -o "$out/decode_fuzzer"
# shellcheck disable=SC2086
"$cxx" $flags $fuzz $codecs "$root/tests/support/libjpeg_reference.cpp" \
  "$root/tests/fuzz/thumbnail_fuzzer.cpp" $libs -o "$out/thumbnail_fuzzer"
# shellcheck disable=SC2086
"$cxx" $flags "$root/tests/fuzz/make_seeds.cpp" "$root/tests/support/fixtures.cpp" \
  "$root/tests/support/metadata_fixtures.cpp" "$root/platform/image/image.cpp" $libs \
  -o "$out/make_seeds"
"$out/make_seeds" "$out/seeds"
find "$root/tests/fuzz/corpus" "$root/tests/fuzz/regressions" -type f ! -name '*.md' \
  -exec cp {} "$out/seeds/" \;
echo "built $out/decode_fuzzer and $out/thumbnail_fuzzer; seeds in $out/seeds"

if [ "$replay" = 1 ]; then
  for fuzzer in decode_fuzzer thumbnail_fuzzer; do
    # Each kept input once, as files: libFuzzer runs them and stops; a trap or a sanitizer's
    # report fails the replay.
    find "$root/tests/fuzz/corpus" "$root/tests/fuzz/regressions" -type f ! -name '*.md' -print0 |
      xargs -0 "$out/$fuzzer" -rss_limit_mb=2048 -timeout=30 >"$out/$fuzzer.replay.log" 2>&1 ||
      { tail -n 30 "$out/$fuzzer.replay.log"; echo "replay through $fuzzer failed"; exit 1; }
    echo "replayed the kept inputs through $fuzzer"
  done
fi
