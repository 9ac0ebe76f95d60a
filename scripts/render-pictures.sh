#!/usr/bin/env bash
# Pictures of the sound, from the shipped library: for every factory program,
#   <n>-<program>-spectrogram.png  the demo phrase (vsthost generate phrase)
#                                  through the program, as a spectrogram (sox);
#   <n>-<program>-echoes.png       one click through it: the level over time,
#                                  peak per 5 ms in dBFS (gnuplot), where each
#                                  repeat stands out after the dry click at 0.
#
#   scripts/render-pictures.sh [OUT_DIR]    (default docs/pictures)
#
# Needs a built dist/x86_64/ (./build.sh or the x86_64 preset), sox and
# gnuplot. Run it again after a change to the sound and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/pictures}
vsthost=${BREVOLT_VSTHOST:-dist/x86_64/vsthost}
plugin=${BREVOLT_PLUGIN:-dist/x86_64/brevolt.so}
for tool in sox gnuplot; do
  command -v "$tool" >/dev/null || { echo "render-pictures: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x $vsthost && -f $plugin ]] || { echo "render-pictures: build first ($vsthost, $plugin)" >&2; exit 1; }

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The factory programs, as the plug-in names them ("  4  Slapback").
mapfile -t programs < <("$vsthost" info "$plugin" |
  awk '/^programs:/ { listing = 1; next } listing && /^ +[0-9]+  / { sub(/^ +[0-9]+  /, ""); print }')
((${#programs[@]})) || { echo "render-pictures: $plugin lists no programs" >&2; exit 1; }
slug() { tr 'A-Z' 'a-z' <<<"$1" | tr -cs 'a-z0-9' '-' | sed 's/^-*//; s/-*$//'; }

"$vsthost" generate phrase "$work/phrase.wav" --quiet
"$vsthost" generate impulse "$work/click.wav" --seconds 0.1 --quiet

for i in "${!programs[@]}"; do
  name=${programs[$i]}
  base=$out/$i-$(slug "$name")

  "$vsthost" render "$plugin" "$work/phrase.wav" "$work/phrase-$i.wav" --program "$i" --quiet
  sox -V1 "$work/phrase-$i.wav" -n remix - rate 16k spectrogram -x 480 -y 129 -z 90 \
    -t "$name: the demo phrase" -c "" -o "$base-spectrogram.png"

  # A click's echo train, to the end of the tail (below -90 dBFS for 4 s, or
  # 30 s at most).
  "$vsthost" render "$plugin" "$work/click.wav" "$work/click-$i.wav" --program "$i" --quiet
  sox -V1 "$work/click-$i.wav" -t dat - remix - |
    awk 'BEGIN { window = 0.005 }
         /^;/ { next }
         { t = $1; a = $2 < 0 ? -$2 : $2
           slot = int(t / window)
           if (!started || slot != current) { if (started) print current * window, level(peak); current = slot; peak = 0; started = 1 }
           if (a > peak) peak = a }
         END { if (started) print current * window, level(peak) }
         function level(p) { return p > 0.0000316 ? 20 * log(p) / log(10) : -90 }' >"$work/echoes-$i.dat"
  gnuplot <<PLOT
set terminal pngcairo size 480,200 font "sans,9" noenhanced
set output "$base-echoes.png"
set title "$name: the echoes of one click"
set xlabel "seconds"
set ylabel "peak dBFS"
set yrange [-90:0]
set xrange [-0.1:*]
set grid
unset key
plot "$work/echoes-$i.dat" using 1:2 with lines lw 1 lc rgb "#1f4e79"
PLOT
done
echo "render-pictures: ${#programs[@]} programs, $((2 * ${#programs[@]})) pictures in $out/"
