"""A small writer of version-3 compound files with streams at the root only, for the
template scripts. Streams below 4,096 bytes go to the mini stream, larger ones to regular
sectors; the directory is a balanced red-black tree; up to 109 FAT sectors (no DIFAT)."""
import struct

SECTOR = 512
MINI = 64
CUTOFF = 4096
FREESECT, ENDOFCHAIN, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
RED, BLACK = 0, 1


def _sectors(size, unit):
    return -(-size // unit)


def _sort_key(name):
    # Directory order: shorter names first, then by upper-cased UTF-16 code units.
    units = name.encode("utf-16-le")
    return (len(units), name.upper().encode("utf-16-le"))


def _tree(names):
    """Balanced tree over the sorted names, whose directory ids are their index + 1 (the
    root entry is 0): (top id, {index: (left id, right id, colour)})."""
    order = sorted(range(len(names)), key=lambda i: _sort_key(names[i]))
    links = {}
    depth_of = {}

    def build(lo, hi, depth):
        if lo >= hi:
            return NOSTREAM
        mid = (lo + hi) // 2
        node = order[mid]
        depth_of[node] = depth
        links[node] = (build(lo, mid, depth + 1), build(mid + 1, hi, depth + 1))
        return node + 1

    root = build(0, len(order), 1)
    deepest = max(depth_of.values(), default=0)
    full = len(order) == 2 ** deepest - 1
    colours = {n: RED if (d == deepest and not full and d > 1) else BLACK
               for n, d in depth_of.items()}
    return root, {n: (l, r, colours[n]) for n, (l, r) in links.items()}


def _entry(name, kind, colour, left, right, child, clsid, start, size):
    encoded = (name + "\0").encode("utf-16-le") if name else b""
    if len(encoded) > 64:
        raise ValueError("name too long: %r" % name)
    entry = encoded.ljust(64, b"\0")
    entry += struct.pack("<HBB", len(encoded), kind, colour)
    entry += struct.pack("<III", left, right, child)
    entry += clsid + struct.pack("<I", 0) + b"\0" * 16
    entry += struct.pack("<IQ", start, size)
    return entry


def build(streams, root_clsid=b"\0" * 16):
    """Bytes of a compound file holding `streams`, a list of (name, bytes) at the root."""
    small = [(n, d) for n, d in streams if len(d) < CUTOFF]
    large = [(n, d) for n, d in streams if len(d) >= CUTOFF]

    mini_start, mini_stream = {}, b""
    for name, data in small:
        if data:
            mini_start[name] = len(mini_stream) // MINI
            mini_stream += data.ljust(_sectors(len(data), MINI) * MINI, b"\0")
    mini_sectors = len(mini_stream) // MINI
    minifat_sectors = _sectors(mini_sectors * 4, SECTOR)
    dir_sectors = _sectors((len(streams) + 1) * 128, SECTOR)
    data_sectors = _sectors(len(mini_stream), SECTOR) + sum(
        _sectors(len(d), SECTOR) for _, d in large)

    fat_sectors = 1
    while fat_sectors * (SECTOR // 4) < fat_sectors + dir_sectors + minifat_sectors + data_sectors:
        fat_sectors += 1
    if fat_sectors > 109:
        raise ValueError("too large for a file without DIFAT sectors")

    fat = [FATSECT] * fat_sectors
    body = b""

    def chain(count):
        first = len(fat)
        for i in range(count):
            fat.append(first + i + 1 if i + 1 < count else ENDOFCHAIN)
        return first if count else ENDOFCHAIN

    dir_first = chain(dir_sectors)
    minifat_first = chain(minifat_sectors)
    ministream_first = chain(_sectors(len(mini_stream), SECTOR))
    large_start = {}
    for name, data in large:
        large_start[name] = chain(_sectors(len(data), SECTOR))
    fat += [FREESECT] * (fat_sectors * (SECTOR // 4) - len(fat))

    minifat = []
    for name, data in small:
        if data:
            count = _sectors(len(data), MINI)
            first = len(minifat)
            minifat += [first + i + 1 if i + 1 < count else ENDOFCHAIN for i in range(count)]
    minifat += [FREESECT] * (minifat_sectors * (SECTOR // 4) - len(minifat))

    names = [n for n, _ in streams]
    root_child, links = _tree(names)
    directory = _entry("Root Entry", 5, BLACK, NOSTREAM, NOSTREAM, root_child, root_clsid,
                       ministream_first if mini_stream else ENDOFCHAIN, len(mini_stream))
    for i, (name, data) in enumerate(streams):
        left, right, colour = links[i]
        if len(data) >= CUTOFF:
            start = large_start[name]
        else:
            start = mini_start.get(name, ENDOFCHAIN)
        directory += _entry(name, 2, colour, left, right, NOSTREAM, b"\0" * 16, start, len(data))
    while len(directory) % SECTOR:
        directory += _entry("", 0, RED, NOSTREAM, NOSTREAM, NOSTREAM, b"\0" * 16, 0, 0)

    body = struct.pack("<%dI" % len(fat), *fat) + directory
    body += struct.pack("<%dI" % len(minifat), *minifat)
    body += mini_stream.ljust(_sectors(len(mini_stream), SECTOR) * SECTOR, b"\0")
    for _, data in large:
        body += data.ljust(_sectors(len(data), SECTOR) * SECTOR, b"\0")

    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIIII", 0, fat_sectors, dir_first, 0, CUTOFF,
                          minifat_first if minifat_sectors else ENDOFCHAIN, minifat_sectors,
                          ENDOFCHAIN, 0)
    difat = list(range(fat_sectors)) + [FREESECT] * (109 - fat_sectors)
    header += struct.pack("<109I", *difat)
    assert len(header) == SECTOR and len(body) % SECTOR == 0
    return header + body
