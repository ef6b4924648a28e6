#!/usr/bin/python3
"""Labels the words of a screenshot by their ink: the difference between the
screenshot and the same screen with every glyph made invisible.

  label.py boxes  TEXT.png BLANK.png BOXES.json SCALE NAME   (layout boxes of words)
  label.py cells  TEXT.png BLANK.png TEXTFILE CELLW CELLH BORDER SIZE NAME   (a terminal)
  label.py split  TEXT.png BLANK.png SIZE NAME   (words found by their gaps: a dialog)

Prints one line per word: NAME left top width height size text.
"""
import json
import sys

import numpy as np
from PIL import Image


def ink(text_png, blank_png):
    a = np.asarray(Image.open(text_png).convert('RGB')).astype(np.int16)
    b = np.asarray(Image.open(blank_png).convert('RGB')).astype(np.int16)
    if a.shape != b.shape:
        sys.exit('%s and %s differ in size' % (text_png, blank_png))
    return np.abs(a - b).max(axis=2) > 24


def runs(flags, gap):
    """Runs of True in `flags`, joining runs fewer than `gap` apart."""
    out = []
    idx = np.flatnonzero(flags)
    if idx.size == 0:
        return out
    start = prev = int(idx[0])
    for i in idx[1:]:
        i = int(i)
        if i - prev > gap:
            out.append((start, prev + 1))
            start = i
        prev = i
    out.append((start, prev + 1))
    return out


def ink_box(mask, left, top, right, bottom):
    h, w = mask.shape
    left, top = max(0, int(left)), max(0, int(top))
    right, bottom = min(w, int(np.ceil(right))), min(h, int(np.ceil(bottom)))
    if right <= left or bottom <= top:
        return None
    m = mask[top:bottom, left:right]
    rows = runs(m.any(axis=1), 1)
    if not rows:
        return None
    # Where lines are set tight a neighbour's descenders reach into the
    # layout box: keep the run of rows nearest the box's middle.
    mid = (bottom - top) / 2
    r0, r1 = min(rows, key=lambda r: 0 if r[0] <= mid < r[1] else min(abs(r[0] - mid), abs(r[1] - mid)))
    cols = np.flatnonzero(m[r0:r1].any(axis=0))
    return left + int(cols[0]), top + r0, int(cols[-1] - cols[0] + 1), r1 - r0


def emit(name, box, size, text):
    x, y, w, h = box
    print('%s %d %d %d %d %g %s' % (name, x, y, w, h, size, text.replace(' ', '_')))


def main():
    mode = sys.argv[1]
    if mode == 'boxes':
        text_png, blank_png, boxes, scale, name = sys.argv[2:7]
        s = float(scale)
        mask = ink(text_png, blank_png)
        for x, y, w, h, size, word in json.load(open(boxes)):
            b = ink_box(mask, x * s, y * s, (x + w) * s, (y + h) * s)
            if b:
                emit(name, b, size * s, word)
    elif mode == 'cells':
        text_png, blank_png, textfile, cw, ch, border, size, name = sys.argv[2:10]
        cw, ch, border = float(cw), float(ch), float(border)
        mask = ink(text_png, blank_png)
        lines = open(textfile, encoding='utf-8').read().split('\n')
        # The cells must be the terminal's own: each line's ink ends in its
        # last cell. A window cut at the screen's edge gives narrower cells,
        # and every word's box would lie left of its ink.
        for row, line in enumerate(lines):
            text = line.rstrip()
            if not text:
                continue
            band = mask[int(border + row * ch):int(border + (row + 1) * ch)]
            cols = np.flatnonzero(band.any(axis=0))
            end = border + len(text) * cw
            if cols.size and not (end - cw - 1 <= cols[-1] + 1 <= end + 1):
                sys.exit('%s: line %d ends at %d, its cells at %.0f: the cell width %.2f is not the terminal\'s'
                         % (name, row + 1, cols[-1] + 1, end, cw))
        for row, line in enumerate(lines):
            col = 0
            for word in line.split(' '):
                if word:
                    left = border + col * cw
                    b = ink_box(mask, left, border + row * ch, left + len(word) * cw, border + (row + 1) * ch)
                    if b:
                        emit(name, b, float(size), word)
                col += len(word) + 1
    elif mode == 'split':
        text_png, blank_png, size, name = sys.argv[2:6]
        mask = ink(text_png, blank_png)
        size = float(size)
        for r0, r1 in runs(mask.any(axis=1), 2):
            line = mask[r0:r1]
            for c0, c1 in runs(line.any(axis=0), max(2, int(0.25 * (r1 - r0)))):
                b = ink_box(mask, c0, r0, c1, r1)
                if b:
                    emit(name, b, size, '?')
    else:
        sys.exit(__doc__)


main()
