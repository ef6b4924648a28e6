#!/usr/bin/python3
"""How well each hiding style holds against a reader who tries hard.

Renders secret lines (6-digit numbers, e-mail-like strings, words) at text
heights 12, 20, 40, 80 and 120 px on a 1920 x 1080 screenshot-like picture,
has the program's own code hide each line in each style (velmora_imgtool's
`compose`, the document's finished picture), and attacks every hidden line
twice:

- OCR: Tesseract's command line reads the hidden area (and the area
  enlarged, for the small heights); a secret counts as read when the text
  found, without spaces, contains it.
- Matching: the attacker knows the picture around the line, the font, the
  size and the frame. 1000 candidates of the secret's kind (the secret among
  them) are rendered the same way, hidden by the same code, and the one
  closest to the hidden line (least squares over the frame) is kept. The
  secret counts as recovered when it alone is the closest.

Prints a table style x height -> secrets recovered by either attack (and by
each). Needs python3-numpy, python3-pil, tesseract-ocr and
fonts-dejavu-core (Debian packages); none of the tests need them.

    /usr/bin/python3 bench/hide_attack.py build-rel/tests/velmora_imgtool [--secrets N] [--candidates N]

Batches of candidates go through the tool's `hidetiles` as sheets of tiles,
hundreds of tiles a call: each tile is the known surroundings of the frame
with one candidate drawn in, hidden as a picture of its own, cut only as far
as the style reaches (the blur's radius, the mosaic's blocks on their grid,
the working area of the fill from the surroundings), so that it comes out as
in the whole picture: the secret's own tile must give exactly the hidden
line, or the run stops (the blur, whose running sums round a little
differently where a row starts elsewhere, is let off by a few units). The
distances are summed in numpy a batch at a time. One height of five secrets
takes 5 to 30 minutes on a busy two-core machine; `--heights` spreads a run
over processes.
"""
import argparse
import os
import random
import shutil
import string
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HEIGHTS = [12, 20, 40, 80, 120]
WIDTH, HEIGHT = 1920, 1080
GRID = 120  # the secret line starts at a multiple of this, plus an offset
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# style id, name, level for a text height, margin of known picture the
# style's result depends on around the frame, grid the tile's corner must
# keep (the mosaic's blocks fall on a grid anchored at the picture's corner)
STYLES = [
    (0, "ぼかし (level 80)", lambda h: 80, lambda h: 80, lambda h: 1),
    (1, "モザイク (block 8)", lambda h: 8, lambda h: 8, lambda h: 8),
    (1, "モザイク (block 16)", lambda h: 16, lambda h: 16, lambda h: 16),
    (1, "モザイク (block 32)", lambda h: 32, lambda h: 32, lambda h: 32),
    (1, "モザイク (block h/2, at least 8)", lambda h: max(8, h // 2), lambda h: max(8, h // 2),
     lambda h: max(8, h // 2)),
    (2, "塗りつぶし", lambda h: 20, lambda h: 0, lambda h: 1),
    # (the fill works on the area widened by twice its source level's pixel,
    # 16 at level 20, and 32 more)
    (3, "周りの色 (level 20)", lambda h: 20, lambda h: 2 * 16 + 32 + 16, lambda h: 1),
]

SYLLABLES = ["ka", "ri", "to", "ne", "mo", "sa", "lu", "ve", "do", "mi", "ra", "ko", "ta", "shi", "no", "ya"]


def random_secret(kind, rng):
    if kind == 0:
        return "".join(rng.choice(string.digits) for _ in range(6))
    if kind == 1:
        user = "".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randint(3, 5)))
        host = "".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randint(3, 4)))
        return f"{user}@{host}.jp"
    return "".join(rng.choice(SYLLABLES) for _ in range(3))


def font_for(height):
    # Pixel size chosen so that capitals and digits are `height` px tall.
    size = height
    for _ in range(4):
        font = ImageFont.truetype(FONT, size)
        box = font.getbbox("0123456789H")
        size = max(4, round(size * height / max(1, box[3] - box[1])))
    return ImageFont.truetype(FONT, size)


def background(seed):
    """A screenshot-like picture: a window with a title bar, a side bar,
    panes and lines of ordinary text far from where secrets go."""
    rng = random.Random(seed)
    img = Image.new("RGB", (WIDTH, HEIGHT), (236, 236, 238))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, WIDTH, 36], fill=(52, 58, 70))
    d.rectangle([0, 36, 260, HEIGHT], fill=(246, 246, 248))
    font = ImageFont.truetype(FONT, 14)
    for i in range(24):
        d.text((20, 60 + 40 * i), f"Folder {i}", fill=(60, 60, 60), font=font)
    for i in range(6):
        d.rectangle([1600, 80 + 150 * i, 1880, 200 + 150 * i], outline=(180, 180, 190), fill=(250, 250, 252))
        d.text((1620, 100 + 150 * i), "".join(rng.choice(string.ascii_letters) for _ in range(20)), fill=(90, 90, 90),
               font=font)
    return img


def frame_for(font, text, x, y):
    """The frame (left, top, width, height) around the text drawn at x, y."""
    box = font.getbbox(text)
    pad = max(2, font.size // 8)
    return (x + box[0] - pad, y + box[1] - pad, box[2] - box[0] + 2 * pad, box[3] - box[1] + 2 * pad)


def compose(tool, picture, style, level, frames, workdir):
    src = os.path.join(workdir, "in.bmp")
    out = os.path.join(workdir, "out.bmp")
    Image.fromarray(picture).save(src)
    args = [tool, "compose", src, out, str(level), "1", f"style={style}", "color=000000"]
    args += [f"0:{f[0]}:{f[1]}:{f[2]}:{f[3]}" for f in frames]
    subprocess.run(args, check=True, stderr=subprocess.DEVNULL)
    return np.asarray(Image.open(out).convert("RGB"))


def ocr_reads(crop, secret, workdir):
    for scale in (1, 3):
        img = Image.fromarray(crop)
        if scale != 1:
            img = img.resize((img.width * scale, img.height * scale), Image.LANCZOS)
        path = os.path.join(workdir, "ocr.png")
        img.save(path)
        run = subprocess.run(["tesseract", path, "-", "--psm", "7"], capture_output=True, text=True)
        if secret in "".join(run.stdout.split()):
            return True
    return False


def attack(tool, base, font, x, y, frame, observed, style, level, margin, grid, candidates, workdir):
    """The squared error over the frame between the hidden line `observed`
    and each candidate hidden the same way, in the candidates' order."""
    fx, fy, fw, fh = frame
    # The tile: the frame with `margin` of known picture around it, its
    # corners on the grid so that mosaic blocks fall the same way.
    tx0 = max(0, (fx - margin) // grid * grid)
    ty0 = max(0, (fy - margin) // grid * grid)
    tx1 = min(WIDTH, -(-(fx + fw + margin) // grid) * grid)
    ty1 = min(HEIGHT, -(-(fy + fh + margin) // grid) * grid)
    tw, th = tx1 - tx0, ty1 - ty0
    context = Image.fromarray(np.ascontiguousarray(np.asarray(base)[ty0:ty1, tx0:tx1]))
    per_row = max(1, 4096 // tw)
    errors = []
    batch = max(1, min(len(candidates), 30_000_000 // (tw * th)))  # under Qt's reading limit
    src = os.path.join(workdir, "sheet.bmp")
    out = os.path.join(workdir, "sheet-out.bmp")
    target = observed.astype(np.int32)
    for start in range(0, len(candidates), batch):
        group = candidates[start:start + batch]
        rows = -(-len(group) // per_row)
        sheet = np.zeros((rows * th, per_row * tw, 3), np.uint8)
        for i, cand in enumerate(group):
            ox, oy = (i % per_row) * tw, (i // per_row) * th
            tile = context.copy()
            ImageDraw.Draw(tile).text((x - tx0, y - ty0), cand, fill=(20, 20, 20), font=font)
            sheet[oy:oy + th, ox:ox + tw] = np.asarray(tile)
        Image.fromarray(sheet).save(src)
        # Each tile hidden as a picture of its own by the program's code,
        # all of the batch in one call of the tool.
        subprocess.run([tool, "hidetiles", src, out, str(level), str(style), str(tw), str(th),
                        str(fx - tx0), str(fy - ty0), str(fw), str(fh)], check=True, stderr=subprocess.DEVNULL)
        hidden = np.asarray(Image.open(out).convert("RGB"))
        # The frames of the tiles as one array: candidates x fh x fw x 3.
        tiles = hidden[:rows * th, :per_row * tw].reshape(rows, th, per_row, tw, 3)
        tiles = tiles[:, fy - ty0:fy - ty0 + fh, :, fx - tx0:fx - tx0 + fw].transpose(0, 2, 1, 3, 4)
        tiles = tiles.reshape(rows * per_row, fh, fw, 3)[:len(group)]
        for chunk in range(0, len(group), 64):
            diff = tiles[chunk:chunk + 64].astype(np.int32) - target
            errors.append(np.einsum("nhwc,nhwc->n", diff, diff, dtype=np.int64))
    return np.concatenate(errors)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool", help="path to velmora_imgtool (a Release build is much faster)")
    parser.add_argument("--secrets", type=int, default=5,
                        help="secrets per cell (the kinds take turns: one of each per 3)")
    parser.add_argument("--only", default="",
                        help="numbers of the secrets to run, e.g. 0,1 (to spread a cell over several processes)")
    parser.add_argument("--styles", default="",
                        help="rows of the table to run, from 0, e.g. 5,6 (to finish a cell left unfinished)")
    parser.add_argument("--candidates", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=17)
    parser.add_argument("--heights", default=",".join(map(str, HEIGHTS)),
                        help="text heights to run, e.g. 40,80 (to spread a run over several processes)")
    args = parser.parse_args()
    if not shutil.which("tesseract"):
        sys.exit("tesseract is missing (Debian package tesseract-ocr)")
    rng = random.Random(args.seed)
    workdir = tempfile.mkdtemp(prefix="velmora-attack.")
    started = time.time()
    results = {}  # (style, height) -> [ocr, matched, either]
    try:
        heights = [int(h) for h in args.heights.split(",")]
        numbers = [int(k) for k in args.only.split(",")] if args.only else list(range(args.secrets))
        rows = [int(k) for k in args.styles.split(",")] if args.styles else list(range(len(STYLES)))
        for height in heights:
            font = font_for(height)
            for n in numbers:
                rng.seed(f"{args.seed}-{height}-{n}")  # the same secrets whichever heights a run covers
                kind = (n + HEIGHTS.index(height)) % 3 if height in HEIGHTS else n % 3
                # (with one secret a cell, the kinds take turns over the heights)
                secret = random_secret(kind, rng)
                pool = {secret}
                while len(pool) < args.candidates:
                    pool.add(random_secret(kind, rng))
                candidates = sorted(pool)
                base = background(rng.randrange(1 << 30))
                x, y = 2 * GRID + 60, 4 * GRID + 40
                picture = base.copy()
                ImageDraw.Draw(picture).text((x, y), secret, fill=(20, 20, 20), font=font)
                frame = frame_for(font, secret, x, y)
                fx, fy, fw, fh = frame
                for key, (style, name, level_of, margin_of, grid_of) in enumerate(STYLES):
                    if key not in rows:
                        continue
                    level = level_of(height)
                    hidden = compose(args.tool, np.asarray(picture), style, level, [frame], workdir)
                    observed = hidden[fy:fy + fh, fx:fx + fw].astype(np.int64)
                    ocr = ocr_reads(hidden[fy:fy + fh, fx:fx + fw], secret, workdir)
                    errors = attack(args.tool, base, font, x, y, frame, observed, style, level, margin_of(height),
                                    grid_of(height), candidates, workdir)
                    # The tiles stand for the picture exactly: the secret's own
                    # tile comes out as the hidden line, pixel for pixel. (Not
                    # quite for the blur, whose running sums along a row round
                    # a little differently where the row starts elsewhere.)
                    own = errors[candidates.index(secret)]
                    if own != 0 and style != 0:
                        sys.exit(f"the tiles do not reproduce the hidden line ({name}, h={height})")
                    best = errors.min()
                    winners = [candidates[i] for i in np.flatnonzero(errors == best)]
                    matched = winners == [secret]
                    cell = results.setdefault((key, height), [0, 0, 0])
                    cell[0] += ocr
                    cell[1] += matched
                    cell[2] += ocr or matched
                    print(f"# {name:32} h={height:3} {secret!r:20} ocr={'read' if ocr else '-':4} "
                          f"match={'first' if matched else '-'} ({len(winners)} tied at the closest, "
                          f"secret's own error {own}, closest {best})",
                          file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    used = os.times()
    cpu = used.user + used.system + used.children_user + used.children_system
    print(f"Secrets recovered of {len(numbers)} per cell (OCR / matching with {args.candidates} candidates / either),"
          f" {time.time() - started:.0f} s ({cpu:.0f} s of processor time)")
    print("| style | " + " | ".join(f"{h} px" for h in heights) + " |")
    print("| --- |" + " --- |" * len(heights))
    for key, (_, name, _, _, _) in enumerate(STYLES):
        if key not in rows:
            continue
        cells = [results[(key, h)] for h in heights]
        print(f"| {name} | " + " | ".join(f"{c[0]} / {c[1]} / {c[2]}" for c in cells) + " |")


if __name__ == "__main__":
    main()
