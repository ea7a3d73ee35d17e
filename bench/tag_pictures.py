#!/usr/bin/env python3
"""tag_pictures.py SRC OUT ORIENTATION PROFILE

Copies every JPEG of SRC to OUT with an EXIF Orientation tag and an ICC profile put in right
after its SOI marker: an APP1 "Exif" segment (a little-endian TIFF whose IFD0 holds the one tag)
and the profile's bytes in APP2 "ICC_PROFILE" segments. Exif and ICC segments the file had
before its first scan are left out, so that these are the ones read. The pixels stay as they are, so the
thumbnails of OUT cost what those of SRC cost plus what the tag and the profile add. For the
profile, Debian's colord-data ships /usr/share/color/icc/colord/AdobeRGB1998.icc.
"""
import os
import struct
import sys

ICC_PIECE = 65519  # what one APP2 segment holds after its 14-byte header


def segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


def exif(orientation):
    tiff = b"II" + struct.pack("<HI", 42, 8) + struct.pack("<HHHIHHI", 1, 274, 3, 1, orientation, 0, 0)
    return segment(0xE1, b"Exif\0\0" + tiff)


def icc(profile):
    pieces = [profile[i:i + ICC_PIECE] for i in range(0, len(profile), ICC_PIECE)]
    return b"".join(segment(0xE2, b"ICC_PROFILE\0" + bytes([n + 1, len(pieces)]) + piece)
                    for n, piece in enumerate(pieces))


def without_metadata(data):
    """The file without its Exif and ICC segments, which come before the first scan."""
    kept, at = [data[:2]], 2
    while at + 4 <= len(data) and data[at] == 0xFF and data[at + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        body = data[at + 4:at + 2 + length]
        marker = data[at + 1]
        if not ((marker == 0xE1 and body.startswith(b"Exif\0\0")) or
                (marker == 0xE2 and body.startswith(b"ICC_PROFILE\0"))):
            kept.append(data[at:at + 2 + length])
        at += 2 + length
    return b"".join(kept) + data[at:]


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    src, out, orientation, profile_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(profile_path, "rb") as f:
        added = exif(orientation) + icc(f.read())
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(src)):
        if not name.lower().endswith((".jpg", ".jpeg")):
            continue
        with open(os.path.join(src, name), "rb") as f:
            data = f.read()
        if data[:2] != b"\xff\xd8":
            continue
        data = without_metadata(data)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data[:2] + added + data[2:])


if __name__ == "__main__":
    main()
