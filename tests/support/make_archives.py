#!/usr/bin/env python3
"""Builds the ZIP archives that the reader and package tests open.

The archives come from real tools, Python's zipfile and Info-ZIP's zip, never
from the code under test; a few are patched afterwards to carry one exact
fault. Next to every archive X.zip a file X.txt lists the files that a
manifest for it would name, one per line as "<sha256>\\t<size>\\t<path>".

Usage: make_archives.py --zip <zip command> --out <folder>
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile

# A fixed time stamp keeps Python's archives identical from build to build.
DATE = (2024, 5, 1, 12, 0, 0)

LAUNCHER = "Sorvane(盾).exe"


def noise(seed, size):
    """Bytes that do not compress (a linear congruential sequence)."""
    out = bytearray(size)
    x = seed
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def text(seed, size):
    """Bytes that compress well."""
    line = ("line %d of a launcher file\r\n" % seed).encode()
    return (line * (size // len(line) + 1))[:size]


# The launcher package: five files, one of them empty.
PACKAGE = [
    ("Binaries/Win64/a.dll", noise(1, 70000)),
    ("Resources/b.dat", text(2, 200000)),
    ("c.dll", noise(3, 1000)),
    ("Resources/empty.txt", b""),
    (LAUNCHER, noise(4, 90000)),
]


def write_index(path, files):
    with open(path, "w", encoding="utf-8", newline="\n") as index:
        for name, data in files:
            digest = hashlib.sha256(data).hexdigest()
            index.write("%s\t%d\t%s\n" % (digest, len(data), name))


def python_zip(path, entries, method=zipfile.ZIP_DEFLATED, force_zip64=False):
    """entries: (name, data) or (name, data, method); a name ending in "/"
    becomes a directory entry."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are on purpose
        with zipfile.ZipFile(path, "w") as archive:
            for entry in entries:
                name, data = entry[0], entry[1]
                info = zipfile.ZipInfo(name, DATE)
                info.compress_type = entry[2] if len(entry) > 2 else method
                if name.endswith("/"):
                    info.external_attr = 0o40755 << 16 | 0x10
                with archive.open(info, "w", force_zip64=force_zip64) as f:
                    f.write(data)


def info_zip(zip_command, path, files, options, directories=()):
    """Runs Info-ZIP's zip over a folder holding the files, naming them (and
    the directory entries asked for) in the given order."""
    folder = tempfile.mkdtemp()
    try:
        for name, data in files:
            target = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        names = list(directories) + [name for name, _ in files]
        if os.path.exists(path):
            os.remove(path)
        subprocess.run([zip_command, "-q", "-X"] + options +
                       [os.path.abspath(path)] + names,
                       cwd=folder, check=True)
    finally:
        shutil.rmtree(folder)


# Patching: locate the records of a finished archive.

def end_record(data):
    at = data.rfind(b"PK\x05\x06")
    assert at >= 0
    return at


def central_records(data):
    """Offsets of the central-directory records, in order."""
    end = end_record(data)
    count, = struct.unpack_from("<H", data, end + 10)
    offset, = struct.unpack_from("<I", data, end + 16)
    records = []
    for _ in range(count):
        assert data[offset:offset + 4] == b"PK\x01\x02"
        records.append(offset)
        n, m, k = struct.unpack_from("<HHH", data, offset + 28)
        offset += 46 + n + m + k
    return records


def record_named(data, name):
    for record in central_records(data):
        n, = struct.unpack_from("<H", data, record + 28)
        if data[record + 46:record + 46 + n] == name:
            return record
    raise KeyError(name)


def local_of(data, record):
    offset, = struct.unpack_from("<I", data, record + 42)
    return offset


def patch(path, change):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    change(data)
    with open(path, "wb") as f:
        f.write(data)


def set_sizes(data, name, compressed=None, uncompressed=None):
    """Rewrites an entry's sizes in its central record and local header."""
    record = record_named(data, name)
    local = local_of(data, record)
    if compressed is not None:
        struct.pack_into("<I", data, record + 20, compressed)
        struct.pack_into("<I", data, local + 18, compressed)
    if uncompressed is not None:
        struct.pack_into("<I", data, record + 24, uncompressed)
        struct.pack_into("<I", data, local + 22, uncompressed)


def rename_raw(data, name, raw):
    """Gives an entry other name bytes of the same length, in both headers,
    with the UTF-8 flag cleared."""
    assert len(raw) == len(name)
    record = record_named(data, name)
    local = local_of(data, record)
    data[record + 46:record + 46 + len(raw)] = raw
    data[local + 30:local + 30 + len(raw)] = raw
    for flags in (record + 8, local + 6):
        value, = struct.unpack_from("<H", data, flags)
        struct.pack_into("<H", data, flags, value & ~0x800)


def set_method(data, name, method):
    record = record_named(data, name)
    struct.pack_into("<H", data, record + 10, method)
    struct.pack_into("<H", data, local_of(data, record) + 8, method)


def make_reader_archives(out, zip_command):
    """Archives for the ZIP reader's own tests."""
    files = [
        ("a.txt", text(1, 100)),
        ("dir/b.bin", noise(2, 70000)),
        ("empty.txt", b""),
        ("dir/c.txt", text(3, 300000)),
    ]
    with_dir = [("dir/", b"")] + files

    python_zip(os.path.join(out, "py-stored.zip"), with_dir, zipfile.ZIP_STORED)
    python_zip(os.path.join(out, "py-deflated.zip"), with_dir)
    info_zip(zip_command, os.path.join(out, "info-stored.zip"), files, ["-0"],
             ["dir/"])
    info_zip(zip_command, os.path.join(out, "info-deflated.zip"), files,
             ["-9"], ["dir/"])
    # Info-ZIP's forced ZIP64: ZIP64 extra fields, a ZIP64 end record and
    # locator, and a saturated directory offset in the classic end record.
    info_zip(zip_command, os.path.join(out, "info-zip64.zip"), files,
             ["-fz"], ["dir/"])
    for name in ("py-stored", "py-deflated", "info-stored", "info-deflated",
                 "info-zip64"):
        write_index(os.path.join(out, name + ".txt"), with_dir)

    # Python writes ZIP64 fields for every value above its limits; lowering
    # them gives a small archive with ZIP64 sizes, offsets and end records.
    # The classic end record is then saturated, as in a really large archive,
    # so only the ZIP64 record tells the count and the offset.
    path = os.path.join(out, "py-zip64.zip")
    saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 0, 0
    try:
        python_zip(path, with_dir, force_zip64=True)
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved

    def saturate(data):
        end = end_record(data)
        struct.pack_into("<HHII", data, end + 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                         0xFFFFFFFF)
    patch(path, saturate)
    write_index(os.path.join(out, "py-zip64.txt"), with_dir)

    # Names: backslashes, UTF-8 with the flag, GBK bytes without it, an
    # invalid byte; names are kept as stored.
    path = os.path.join(out, "names.zip")
    python_zip(path, [
        ("Binaries\\Win64\\x.dll", b"1"),
        ("盾.txt", b"2"),
        ("GBKN.txt", b"3"),
        ("X.txt", b"4"),
        (" spaced /", b""),
    ])
    patch(path, lambda d: (rename_raw(d, b"GBKN.txt", "中文".encode("gbk") +
                                      b".txt"),
                           rename_raw(d, b"X.txt", b"\xff.txt")))

    python_zip(os.path.join(out, "duplicate.zip"),
               [("a.txt", b"first"), ("a.txt", b"second")])

    # Methods other than stored and deflate.
    python_zip(os.path.join(out, "bzip2.zip"), [("a.txt", text(1, 1000))],
               zipfile.ZIP_BZIP2)
    python_zip(os.path.join(out, "lzma.zip"), [("a.txt", text(1, 1000))],
               zipfile.ZIP_LZMA)
    path = os.path.join(out, "deflate64.zip")
    python_zip(path, [("a.txt", text(1, 1000))])
    patch(path, lambda d: set_method(d, b"a.txt", 9))

    # A stored entry with ten more bytes of data than its recorded size.
    path = os.path.join(out, "stored-longer.zip")
    python_zip(path, [("a.txt", text(1, 100))], zipfile.ZIP_STORED)
    patch(path, lambda d: set_sizes(d, b"a.txt", uncompressed=90))

    # Deflate data cut to half its compressed size.
    path = os.path.join(out, "deflate-short.zip")
    python_zip(path, [("a.bin", noise(5, 50000))])
    patch(path, lambda d: set_sizes(
        d, b"a.bin",
        compressed=struct.unpack_from(
            "<I", d, record_named(d, b"a.bin") + 20)[0] // 2))

    # Deflate data that goes on past the recorded size: 600 of 1,000 bytes.
    path = os.path.join(out, "deflate-longer.zip")
    python_zip(path, [("a.txt", text(1, 1000))])
    patch(path, lambda d: set_sizes(d, b"a.txt", uncompressed=600))

    # Deflate data whose first block has the reserved block type.
    path = os.path.join(out, "deflate-corrupt.zip")
    python_zip(path, [("a.txt", text(1, 1000))])

    def corrupt(d):
        local = local_of(d, record_named(d, b"a.txt"))
        n, m = struct.unpack_from("<HH", d, local + 26)
        d[local + 30 + n + m] = 0xFF
    patch(path, corrupt)

    # Damage, one fault each, over a sound two-entry archive.
    sound = os.path.join(out, "sound.zip")
    python_zip(sound, [("a.txt", text(1, 100)), ("b.txt", text(2, 100))])
    with open(sound, "rb") as f:
        base = f.read()

    def damaged(name, change):
        data = bytearray(base)
        change(data)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def clobber(data, at, raw):
        data[at:at + len(raw)] = raw

    damaged("no-end-record.zip",
            lambda d: clobber(d, end_record(d), b"XXXX"))
    damaged("short.zip", lambda d: d.__delitem__(slice(10, None)))
    damaged("broken-record.zip",
            lambda d: clobber(d, central_records(d)[1], b"XXXX"))
    damaged("count-too-high.zip", lambda d: struct.pack_into(
        "<HH", d, end_record(d) + 8, 3, 3))
    damaged("count-too-low.zip", lambda d: struct.pack_into(
        "<HH", d, end_record(d) + 8, 1, 1))
    damaged("spanned.zip", lambda d: struct.pack_into(
        "<HH", d, end_record(d) + 4, 1, 1))
    damaged("directory-past-end.zip", lambda d: struct.pack_into(
        "<I", d, end_record(d) + 16, len(d) + 100))
    # The last record's comment length runs it into and past the end record.
    damaged("record-past-end.zip", lambda d: struct.pack_into(
        "<H", d, central_records(d)[1] + 32, 0xFFFF))
    damaged("bad-local-header.zip",
            lambda d: clobber(d, local_of(d, central_records(d)[1]), b"XXXX"))
    damaged("local-header-past-end.zip", lambda d: struct.pack_into(
        "<I", d, central_records(d)[1] + 42, len(d) - 10))
    damaged("data-past-end.zip", lambda d: struct.pack_into(
        "<I", d, central_records(d)[1] + 20, len(d)))


def make_package_archives(out, zip_command):
    """Launcher packages for the application tests; each X.txt lists the
    manifest's files."""
    def path(name):
        return os.path.join(out, name)

    info_zip(zip_command, path("package.zip"), PACKAGE, ["-9"])
    write_index(path("package.txt"), PACKAGE)

    python_zip(path("package-python.zip"), PACKAGE)
    write_index(path("package-python.txt"), PACKAGE)

    # One entry more than the list, a directory entry.
    python_zip(path("package-extra-directory.zip"),
               PACKAGE[:2] + [("Resources/", b"")] + PACKAGE[2:])
    write_index(path("package-extra-directory.txt"), PACKAGE)

    # The same files under names that differ from the list.
    renamed = [("Binaries\\Win64\\a.dll", PACKAGE[0][1])] + PACKAGE[1:]
    python_zip(path("package-backslash.zip"), renamed)
    write_index(path("package-backslash.txt"), PACKAGE)
    recased = PACKAGE[:1] + [("resources/b.dat", PACKAGE[1][1])] + PACKAGE[2:]
    python_zip(path("package-case.zip"), recased)
    write_index(path("package-case.txt"), PACKAGE)

    # A name in GBK without the UTF-8 flag; the list has it in Unicode.
    gbk_files = PACKAGE[:3] + [("Resources/中文.dat", noise(6, 500))] + \
        PACKAGE[4:]
    placeholder = "Resources/ABCD.dat"
    python_zip(path("package-gbk.zip"),
               gbk_files[:3] + [(placeholder, gbk_files[3][1])] +
               gbk_files[4:])
    patch(path("package-gbk.zip"), lambda d: rename_raw(
        d, placeholder.encode(), "Resources/中文.dat".encode("gbk")))
    write_index(path("package-gbk.txt"), gbk_files)

    python_zip(path("package-duplicate.zip"),
               PACKAGE + [("c.dll", PACKAGE[3][1])])
    write_index(path("package-duplicate.txt"), PACKAGE)

    # c.dll stored with ten bytes more data than its recorded size, which
    # the list repeats along with the digest of the recorded part.
    python_zip(path("package-stored-longer.zip"),
               [entry + ((zipfile.ZIP_STORED,) if entry[0] == "c.dll" else ())
                for entry in PACKAGE])
    patch(path("package-stored-longer.zip"),
          lambda d: set_sizes(d, b"c.dll", uncompressed=990))
    write_index(path("package-stored-longer.txt"),
                [(n, data[:990] if n == "c.dll" else data)
                 for n, data in PACKAGE])

    # c.dll compressed with bzip2, which the reader refuses.
    python_zip(path("package-bzip2.zip"),
               [entry + ((zipfile.ZIP_BZIP2,) if entry[0] == "c.dll" else ())
                for entry in PACKAGE])
    write_index(path("package-bzip2.txt"), PACKAGE)

    # Binaries/Win64/a.dll's deflate data cut to half its compressed size.
    python_zip(path("package-deflate-short.zip"), PACKAGE)

    def cut(d):
        record = record_named(d, b"Binaries/Win64/a.dll")
        size, = struct.unpack_from("<I", d, record + 20)
        set_sizes(d, b"Binaries/Win64/a.dll", compressed=size // 2)
    patch(path("package-deflate-short.zip"), cut)
    write_index(path("package-deflate-short.txt"), PACKAGE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--stamp")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    make_reader_archives(args.out, args.zip)
    make_package_archives(args.out, args.zip)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
