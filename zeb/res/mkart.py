#!/usr/bin/env python3
"""Draws the program's small pictures: icons, option button bitmaps (magenta = transparent) and
the animation shown while media are being made. Run it to regenerate the committed files."""
import math
import os
import struct

MAGENTA = (255, 0, 255)
HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.px = [[bg] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)

    def disc(self, cx, cy, r, c, r_in=-1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r_in < d <= r:
                    self.px[y][x] = c


def bmp24(cv):
    row = (cv.w * 3 + 3) & ~3
    data = b""
    for y in reversed(range(cv.h)):
        line = b"".join(bytes((b, g, r)) for (r, g, b) in cv.px[y])
        data += line + b"\0" * (row - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    return head + info + data, info, data


def ico(canvases):
    """Icons with 32-bit colour; magenta pixels become transparent."""
    images = []
    for cv in canvases:
        xor = b""
        mask_row = ((cv.w + 31) // 32) * 4
        mask = b""
        for y in reversed(range(cv.h)):
            bits = 0
            for x, (r, g, b) in enumerate(cv.px[y]):
                clear = (r, g, b) == MAGENTA
                xor += bytes((0, 0, 0, 0)) if clear else bytes((b, g, r, 255))
                if clear:
                    bits |= 1 << (cv.w - 1 - x)
            mask += bits.to_bytes(cv.w // 8, "big") + b"\0" * (mask_row - cv.w // 8)
        info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((cv, info + xor + mask))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for cv, blob in images:
        out += struct.pack("<BBBBHHII", cv.w % 256, cv.h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blob for _, blob in images)


def draw(kind, size):
    s = size / 32.0
    cv = Canvas(size, size, MAGENTA)
    S = lambda v: int(round(v * s))
    if kind == "app":        # a chip with a lightning arrow: firmware update
        cv.rect(S(6), S(6), S(26), S(26), (40, 60, 120))
        for i in range(4):
            cv.rect(S(8 + i * 5), S(2), S(10 + i * 5), S(6), (150, 150, 150))
            cv.rect(S(8 + i * 5), S(26), S(10 + i * 5), S(30), (150, 150, 150))
        cv.rect(S(14), S(9), S(18), S(19), (255, 210, 40))
        cv.rect(S(11), S(17), S(21), S(20), (255, 210, 40))
        cv.rect(S(13), S(20), S(19), S(22), (255, 210, 40))
    elif kind == "usb":
        cv.rect(S(9), S(10), S(23), S(30), (60, 90, 160))
        cv.rect(S(11), S(2), S(21), S(10), (190, 190, 190))
        cv.rect(S(13), S(4), S(15), S(6), (60, 60, 60))
        cv.rect(S(17), S(4), S(19), S(6), (60, 60, 60))
    elif kind == "cd":
        cv.disc(16 * s, 16 * s, 14 * s, (200, 200, 215))
        cv.disc(16 * s, 16 * s, 11 * s, (170, 190, 230), 7 * s)
        cv.disc(16 * s, 16 * s, 3 * s, MAGENTA)
    elif kind == "diskette":
        cv.rect(S(4), S(4), S(28), S(28), (40, 40, 50))
        cv.rect(S(9), S(4), S(23), S(12), (190, 190, 200))
        cv.rect(S(18), S(5), S(21), S(11), (40, 40, 50))
        cv.rect(S(8), S(16), S(24), S(28), (235, 235, 235))
    elif kind == "exit":     # a door with an arrow
        cv.rect(S(6), S(3), S(20), S(29), (140, 90, 50))
        cv.rect(S(16), S(15), S(18), S(17), (250, 220, 100))
        cv.rect(S(18), S(14), S(29), S(18), (30, 140, 40))
        cv.rect(S(25), S(11), S(27), S(21), (30, 140, 40))
    elif kind == "partition":
        cv.rect(S(3), S(9), S(29), S(23), (110, 110, 120))
        cv.rect(S(5), S(11), S(13), S(21), (60, 160, 90))
        cv.rect(S(14), S(11), S(27), S(21), (90, 120, 200))
    elif kind == "image":    # a file with a folded corner
        cv.rect(S(7), S(3), S(25), S(29), (245, 245, 245))
        cv.frame(S(7), S(3), S(25), S(29), (80, 80, 80))
        cv.rect(S(20), S(3), S(25), S(8), (180, 180, 180))
        for i in range(4):
            cv.rect(S(10), S(12 + i * 4), S(22), S(13 + i * 4), (60, 90, 160))
    elif kind == "target":   # a generic drive
        cv.rect(S(3), S(10), S(29), S(22), (120, 120, 130))
        cv.rect(S(22), S(15), S(26), S(17), (40, 220, 60))
    return cv


def avi(frames, w, h):
    """An uncompressed 24-bit AVI: the animation control plays such files as they are."""
    row = (w * 3 + 3) & ~3
    size = row * h
    def chunk(tag, data):
        return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    def lst(kind, data):
        return chunk(b"LIST", kind + data)
    usec = 100000
    avih = struct.pack("<IIIIIIIIII4I", usec, size * 10, 0, 0x10, len(frames), 0, 1, size, w, h, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, 10, 0,
                       len(frames), size, 0xFFFFFFFF, 0, 0, 0, w, h)
    strf = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, size, 0, 0, 0, 0)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_data = b""
    index = b""
    offset = 4
    for cv in frames:
        _, _, data = bmp24(cv)
        index += struct.pack("<4sIII", b"00db", 0x10, offset, len(data))
        c = chunk(b"00db", data)
        movi_data += c
        offset += len(c)
    body = b"AVI " + hdrl + lst(b"movi", movi_data) + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    icons = {"zeb.ico": "app", "usb.ico": "usb", "diskette.ico": "diskette",
             "target.ico": "target", "partition.ico": "partition"}
    for name, kind in icons.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(ico([draw(kind, 32), draw(kind, 16)]))
    pictures = {"usb.bmp": "usb", "cd.bmp": "cd", "diskette.bmp": "diskette", "exit.bmp": "exit",
                "partition.bmp": "partition", "image.bmp": "image"}
    for name, kind in pictures.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(bmp24(draw(kind, 32))[0])
    frames = []
    for i in range(8):
        cv = Canvas(48, 16, (255, 255, 255))
        for j in range(8):
            cv.rect(2 + j * 6, 5, 6 + j * 6, 11, (0, 0, 145) if j <= i else (210, 210, 220))
        frames.append(cv)
    with open(os.path.join(HERE, "working.avi"), "wb") as f:
        f.write(avi(frames, 48, 16))


if __name__ == "__main__":
    main()
