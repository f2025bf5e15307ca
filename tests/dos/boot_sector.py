"""Our own boot sector (tests/dos/boot/fat_boot.asm) put on a FAT volume that
mformat or mkfs.fat made, as a DOS's SYS would: the jump and the code after
the extended BPB are ours, bytes 3-61 (the OEM name, the BPB and the
extended BPB) stay as the formatter wrote them.

    kind = install(image, offset, boot_dir)     # boot_dir holds FAT12.BIN, FAT16.BIN

The build assembles FAT12.BIN and FAT16.BIN into build/boot
(cmake/boot_sector.cmake).
"""

import os
import struct

SECTOR = 512
BPB_END = 0x3E
SIGNATURE = b"\x55\xAA"


def geometry(sector):
    """The BPB's numbers that place the volume's parts (sectors from the
    volume's start)."""
    (bytes_per_sector, per_cluster, reserved, fats, root_entries, total16, _media,
     per_fat) = struct.unpack_from("<HBHBHHBH", sector, 0x0B)
    total = total16 or struct.unpack_from("<I", sector, 0x20)[0]
    root = reserved + fats * per_fat
    data = root + (root_entries * 32 + bytes_per_sector - 1) // bytes_per_sector
    return {"bytes_per_sector": bytes_per_sector, "per_cluster": per_cluster,
            "fat": reserved, "per_fat": per_fat, "fats": fats, "root": root, "data": data,
            "clusters": (total - data) // per_cluster}


def fat_type(sector):
    """12 or 16 by the count of clusters, the one rule that decides it; None
    for FAT32 or no FAT at all."""
    if sector[510:512] != SIGNATURE or struct.unpack_from("<H", sector, 0x0B)[0] != SECTOR:
        return None
    if struct.unpack_from("<H", sector, 0x16)[0] == 0:
        return None  # FAT32 keeps its FAT's size elsewhere
    clusters = geometry(sector)["clusters"]
    return 12 if clusters < 4085 else 16 if clusters < 65525 else None


def code_for(boot_dir, kind):
    return os.path.join(boot_dir, "FAT%d.BIN" % kind)


def installed(formatted, code):
    """The sector that `formatted` (what the formatter wrote) becomes."""
    return code[:3] + formatted[3:BPB_END] + code[BPB_END:]


def install(image, offset, boot_dir):
    """Puts the boot sector for the volume's FAT type on the volume at byte
    `offset` of `image`; returns the type (12 or 16)."""
    with open(image, "r+b") as f:
        f.seek(offset)
        formatted = f.read(SECTOR)
        kind = fat_type(formatted)
        if kind is None:
            raise RuntimeError("%s@%d: no FAT12 or FAT16 volume" % (image, offset))
        with open(code_for(boot_dir, kind), "rb") as code:
            sector = installed(formatted, code.read())
        if len(sector) != SECTOR:
            raise RuntimeError("%s is not one sector" % code_for(boot_dir, kind))
        f.seek(offset)
        f.write(sector)
    return kind


def set_fat_entry(image, offset, cluster, value):
    """Writes one FAT entry in every copy of the FAT: how a test breaks a
    chain."""
    with open(image, "r+b") as f:
        f.seek(offset)
        sector = f.read(SECTOR)
        kind, place = fat_type(sector), geometry(sector)
        for copy in range(place["fats"]):
            fat = offset + (place["fat"] + copy * place["per_fat"]) * SECTOR
            if kind == 16:
                f.seek(fat + cluster * 2)
                f.write(struct.pack("<H", value))
                continue
            f.seek(fat + cluster * 3 // 2)
            pair = struct.unpack("<H", f.read(2))[0]
            if cluster & 1:
                pair = (pair & 0x000F) | (value << 4)
            else:
                pair = (pair & 0xF000) | value
            f.seek(fat + cluster * 3 // 2)
            f.write(struct.pack("<H", pair))
