#!/usr/bin/env python3
"""Reads a PNG file on its own, without the code under test: checks the
signature, every chunk's CRC, the IHDR fields (8-bit RGBA, no interlace), the
zlib stream (header, check value) and the stored-deflate block headers, then
undoes the row filters. Prints one JSON line: width, height, file size, the
final-block bit of each stored block (empty when the stream is compressed) and
whether every pixel is opaque; with --raw FILE writes the RGBA pixels there,
with --pixel X Y adds that pixel as "#RRGGBB" (repeatable)."""
import argparse
import json
import struct
import sys
import zlib


def stored_blocks(stream):
    """The final-block bit of each stored block, or [] when a block is not stored."""
    finals, pos = [], 2
    while True:
        header = stream[pos]
        if header & 0x06:
            return []
        length, nlength = struct.unpack('<HH', stream[pos + 1:pos + 5])
        if length ^ 0xFFFF != nlength:
            raise ValueError('stored block: LEN and NLEN disagree')
        finals.append(header & 1)
        pos += 5 + length
        if header & 1:
            return finals


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG signature')
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f'bad CRC in {kind!r}')
        chunks.append((kind, body))
        pos += 12 + length
    if chunks[0][0] != b'IHDR' or chunks[-1] != (b'IEND', b''):
        raise ValueError('chunk order')
    width, height, depth, colour, comp, filt, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    if (depth, colour, comp, filt, interlace) != (8, 6, 0, 0, 0):
        raise ValueError('not 8-bit RGBA without interlace')
    stream = b''.join(body for kind, body in chunks if kind == b'IDAT')
    if (stream[0] * 256 + stream[1]) % 31 != 0 or stream[0] & 0x0F != 8:
        raise ValueError('bad zlib header')
    raw = zlib.decompress(stream)
    if struct.unpack('>I', stream[-4:])[0] != zlib.adler32(raw):
        raise ValueError('bad Adler-32')
    row = width * 4
    if len(raw) != height * (row + 1):
        raise ValueError('raw size')
    pixels, prev = bytearray(), bytearray(row)
    for y in range(height):
        f = raw[y * (row + 1)]
        line = bytearray(raw[y * (row + 1) + 1:(y + 1) * (row + 1)])
        for i in range(row):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            line[i] = (line[i] + pred) & 0xFF
        pixels += line
        prev = line
    return width, height, bytes(pixels), stored_blocks(stream)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('png')
    ap.add_argument('--raw')
    ap.add_argument('--pixel', nargs=2, type=int, action='append', default=[])
    args = ap.parse_args()
    with open(args.png, 'rb') as f:
        data = f.read()
    try:
        width, height, pixels, blocks = read_png(data)
    except (ValueError, IndexError, struct.error, zlib.error) as e:
        print(json.dumps({'error': str(e)}))
        return 1
    if args.raw:
        with open(args.raw, 'wb') as f:
            f.write(pixels)
    out = {'width': width, 'height': height, 'size': len(data), 'blocks': blocks,
           'opaque': all(pixels[i] == 255 for i in range(3, len(pixels), 4))}
    for x, y in args.pixel:
        i = (y * width + x) * 4
        out[f'{x},{y}'] = '#%02X%02X%02X' % tuple(pixels[i:i + 3])
    print(json.dumps(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
