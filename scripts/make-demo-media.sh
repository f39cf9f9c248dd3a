#!/usr/bin/env bash
# Generates the demo media of the reference web UI into OUT_DIR, offline, with ffmpeg:
# short H.264/AAC clips (one with French and English audio and a subtitle track), a WebVTT
# file, a PNG logo per channel and the playlist demo.m3u. The playlist's addresses start with
# the placeholder __BASE__/, which the demo's run command replaces with the address it serves
# OUT_DIR from. Files already present are kept, so a second run does nothing.
#
# Usage: scripts/make-demo-media.sh OUT_DIR
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUT_DIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || { echo "make-demo-media: ffmpeg is missing" >&2; exit 1; }

SECONDS_PER_CLIP=24
SIZE=640x360
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
video_codec=(-c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -g 50 -r 25)
audio_codec=(-c:a aac -b:a 96k -ac 2 -ar 48000)

# Writes $1 through a temporary name, so an interrupted run never leaves a half file behind.
# The temporary name keeps the extension, from which ffmpeg picks the container.
make() {
  local target=$out/$1
  shift
  [ -s "$target" ] && return 0
  local partial="$out/.partial-$(basename "$target")"
  "$@" "$partial"
  mv -f "$partial" "$target"
}

clip() { # name, video source, tone frequency
  make "$1" "${ff[@]}" -f lavfi -i "$2=size=$SIZE:rate=25" \
    -f lavfi -i "sine=frequency=$3:sample_rate=48000" \
    -t "$SECONDS_PER_CLIP" "${video_codec[@]}" "${audio_codec[@]}" -movflags +faststart
}

logo() { # name, video source
  make "$1" "${ff[@]}" -f lavfi -i "$2=size=128x128" -frames:v 1 -update 1
}

clip mire.mp4 testsrc2 440
clip barres.mp4 smptehdbars 660
clip direct.ts testsrc 550

# The same subtitles as an embedded track (SubRip) and as an external WebVTT file.
make sous-titres.srt sh -c 'cat > "$0" <<EOF
1
00:00:01,000 --> 00:00:06,000
Bienvenue sur IXO TV.

2
00:00:07,000 --> 00:00:13,000
Piste de sous-titres intégrée.

3
00:00:14,000 --> 00:00:22,000
Changez de piste audio : francais ou anglais.
EOF'
make demo.vtt sh -c 'cat > "$0" <<EOF
WEBVTT

intro
00:01.000 --> 00:06.000 align:center
Sous-titres externes (WebVTT)
chargés par la page.

00:07.000 --> 00:13.000
Le texte est converti par le lecteur.

00:14.000 --> 00:22.000
Fin de la démonstration.
EOF'

make bilingue.mkv "${ff[@]}" -f lavfi -i "smptebars=size=$SIZE:rate=25" \
  -f lavfi -i "sine=frequency=330:sample_rate=48000" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000" \
  -i "$out/sous-titres.srt" \
  -map 0:v -map 1:a -map 2:a -map 3:s -t "$SECONDS_PER_CLIP" \
  "${video_codec[@]}" "${audio_codec[@]}" -c:s srt \
  -metadata:s:a:0 language=fre -metadata:s:a:0 title=Stereo \
  -metadata:s:a:1 language=eng -metadata:s:a:1 title=Commentaire \
  -metadata:s:s:0 language=fre

logo logo-mire.png testsrc2
logo logo-barres.png smptehdbars
logo logo-direct.png rgbtestsrc
logo logo-bilingue.png mandelbrot

make demo.m3u sh -c 'cat > "$0" <<EOF
#EXTM3U
#EXTINF:-1 tvg-id="mire" tvg-logo="__BASE__/logo-mire.png" group-title="Chaînes",Mire de test
__BASE__/mire.mp4
#EXTINF:-1 tvg-id="direct" tvg-logo="__BASE__/logo-direct.png" group-title="Chaînes",Direct (MPEG-TS)
__BASE__/direct.ts
#EXTINF:-1 tvg-id="panne" tvg-logo="__BASE__/logo-barres.png" group-title="Chaînes",Chaîne en panne
__BASE__/absent.ts
#EXTINF:-1 tvg-id="barres" tvg-logo="__BASE__/logo-barres.png" group-title="Films",Barres de couleur
__BASE__/barres.mp4
#EXTINF:-1 tvg-id="bilingue" tvg-logo="__BASE__/logo-bilingue.png" group-title="Films" subtitles="__BASE__/demo.vtt",Film bilingue
__BASE__/bilingue.mkv
EOF'

echo "make-demo-media: $out ready"
