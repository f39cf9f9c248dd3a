"""A provider-sized M3U playlist for the reference UI, and a copy of the UI that reports what it
shows. Used by the end-to-end scenario large_playlist and by bench/ui_playlist_bench.py."""

import os
import re
import shutil

# Eight groups of uneven sizes, plus entries without a group ("Sans groupe" in the UI).
GROUPS = ["Généraliste", "Sport", "Cinéma", "Séries", "Jeunesse", "Actualités", "Musique", "Découverte"]
WEIGHTS = [5, 4, 4, 3, 2, 2, 1, 1]
CITIES = ["Besançon", "Orléans", "Nîmes", "Angoulême", "Saint-Étienne", "Chambéry", "Cergy", "Béziers",
          "Créteil", "Pézenas", "Mâcon", "Valence"]
# One name to look for: accented letters, an oe ligature, a comma after the attributes.
NEEDLE_NAME = "Télé Séverine Œuvres, l'été"


def needle_index(count):
    return count * 7 // 9


def make_playlist(count, base):
    """Returns (text, entries) of a playlist of `count` channels whose streams and logos are
    addresses under `base`; entries lists (name, group as the UI shows it). CRLF line ends, a
    BOM, #EXTVLCOPT lines and blank lines, a group missing now and then, logos at
    base/logo-<i>.png."""
    wheel = [g for g, w in zip(GROUPS, WEIGHTS) for _ in range(w)]
    entries = []
    lines = ['\ufeff#EXTM3U x-tvg-url="' + base + '/guide.xml"']
    for i in range(count):
        group = None if i % 997 == 13 else wheel[(i * 7 + i // len(wheel)) % len(wheel)]
        name = NEEDLE_NAME if i == needle_index(count) else f"Chaîne {CITIES[i % len(CITIES)]} {i}"
        attrs = f'tvg-id="ch{i % 5000}" tvg-name="{name.split(",")[0]}" tvg-logo="{base}/logo-{i}.png"'
        if group:
            attrs += f' group-title="{group}"'
        entries.append((name, group or "Sans groupe"))
        lines.append(f"#EXTINF:-1 {attrs},{name}")
        if i % 50 == 0:
            lines.append("#EXTVLCOPT:http-user-agent=Lecteur/1.0")
        lines.append(f"{base}/live/{i}.ts?token=a%20b&t=(1)")
        if i % 100 == 0:
            lines.append("")
    return "\r\n".join(lines) + "\r\n", entries


PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference-ui-probe.js")


def make_probed_ui(work_dir, ui_dir, server_base, probe=PROBE):
    """A copy of the reference UI that loads the probe (a script) before its own scripts."""
    web = os.path.join(work_dir, "web-probed")
    shutil.rmtree(web, ignore_errors=True)
    shutil.copytree(ui_dir, web)
    shutil.copy(probe, os.path.join(web, "js", "probe.js"))
    with open(os.path.join(web, "js", "probe-config.js"), "w") as f:
        f.write(f'window.PROBE_SERVER = "{server_base}";\n')
    index = os.path.join(web, "index.html")
    with open(index, encoding="utf-8") as f:
        html = f.read()
    html, found = re.subn(r"(\s*)(<script defer)",
                          r'\1<script src="js/probe-config.js"></script>'
                          r'\1<script src="js/probe.js"></script>\1\2', html, count=1)
    if not found:
        raise RuntimeError("no deferred script in the reference UI's index.html")
    with open(index, "w", encoding="utf-8") as f:
        f.write(html)
    return web
