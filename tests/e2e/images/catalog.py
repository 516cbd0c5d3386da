"""Every image the tests use, by name: how each is made, from which other one.
build(folder) makes them all (or those named, with what they are made from)
and hands back their records by name."""

from . import containers, damage, mbr, pc98, raw
from .place import kav, other


def _superfloppy(name, fat_type, sector_size, kib, *files):
    return lambda folder, get: raw.superfloppy(folder, name, fat_type, sector_size, kib, files)


GOOD = {
    "fat12-512": _superfloppy("fat12-512", 12, 512, 1440, kav(1, "/KAV.EXE"),
                              other(1, "/README.TXT", "A made-up floppy")),
    "fat12-2048": _superfloppy("fat12-2048", 12, 2048, 4096, kav(1, "/TOOLS/KAV.EXE")),
    "fat16-512": _superfloppy("fat16-512", 16, 512, 4096, kav(1, "/Tree Tools/KAV.EXE"),
                              other(1, "/Tree Tools/Read me first.txt", "Long names")),
    "fat16-1024": _superfloppy("fat16-1024", 16, 1024, 8192,
                               kav(1, "/A folder with a long name/Deeper still/KAV.EXE")),
    # FAT32 by its count of clusters (65,525 or more) takes 33 MiB: the file is sparse
    "fat32-512": _superfloppy("fat32-512", 32, 512, 34000,
                              kav(1, "/Program Files/Tree Tools/KAV.EXE")),
    "fat16-two-paths": _superfloppy("fat16-two-paths", 16, 512, 4096, kav(1, "/KAV.EXE"),
                                    kav(1, "/Tree Tools/KAV.EXE", second=True)),
    "fragmented": lambda folder, get: raw.fragmented(folder),
    "pc98-2hd": lambda folder, get: raw.pc98_2hd(
        folder, [kav(1, "/BIN/KAV.EXE"), other(1, "/AUTOEXEC.BAT", "PATH A:\\BIN")]),
    "ibm-2dd": lambda folder, get: raw.ibm_2dd(folder, [kav(1, "/KAV.EXE")]),
    "mbr": lambda folder, get: mbr.ibm_disk(
        folder, [other(1, "/AUTOEXEC.BAT", "PATH C:\\DOS;D:\\UTIL"), kav(2, "/UTIL/KAV.EXE"),
                 other(3, "/DATA/NOTES.TXT", "Drive E")]),
    "mbr-two": lambda folder, get: mbr.ibm_disk(
        folder, [kav(2, "/UTIL/KAV.EXE"), kav(3, "/Tree Tools/KAV.EXE", second=True)],
        name="mbr-two"),
    "pc98": lambda folder, get: pc98.pc98_disk(
        folder, [other(1, "/AUTOEXEC.BAT", "PATH A:\\DOS;B:\\BIN"), kav(2, "/BIN/KAV.EXE")]),
}

CONTAINERS = {
    "pc98.hdi": lambda folder, get: containers.hdi(get("pc98"), pc98.GEOMETRY),
    "pc98.nhd": lambda folder, get: containers.nhd(get("pc98"), pc98.GEOMETRY),
    "pc98-2hd.fdi": lambda folder, get: containers.fdi(get("pc98-2hd"), raw.PC98_2HD),
    "pc98-2hd.d88": lambda folder, get: containers.d88(get("pc98-2hd"), raw.PC98_2HD, "2HD",
                                                       "pc98-2hd.d88", step=3),
    "ibm-2dd.d88": lambda folder, get: containers.d88(get("ibm-2dd"), raw.IBM_2DD, "2DD",
                                                      "ibm-2dd.d88", step=2),
    "mbr-fixed.vhd": lambda folder, get: containers.vhd(get("mbr"), "fixed"),
    "mbr-dynamic.vhd": lambda folder, get: containers.vhd(get("mbr"), "dynamic"),
    "mbr.qcow2": lambda folder, get: containers.qcow2(get("mbr")),
}

DAMAGED = {
    "chain-loop": lambda folder, get: damage.fat_chain(get("fragmented"), "loop", folder),
    "chain-outside": lambda folder, get: damage.fat_chain(get("fat16-512"), "outside", folder),
    "chain-short": lambda folder, get: damage.fat_chain(get("pc98-2hd"), "short", folder),
    "bpb-zero-sector-size": lambda folder, get: damage.bpb_zero(
        get("fat16-512"), "bytes per sector", 1, folder, "bpb-zero-sector-size"),
    "bpb-zero-cluster-size": lambda folder, get: damage.bpb_zero(
        get("mbr"), "sectors per cluster", 2, folder, "bpb-zero-cluster-size"),
    "partition-past-end": lambda folder, get: damage.partition_past_end(get("mbr"), folder),
    "ebr-loop": lambda folder, get: damage.ebr_loop(get("mbr"), folder),
    "hdi-sector-size": lambda folder, get: damage.hdi_sector_size(get("pc98.hdi"), folder),
    "truncated-mbr": lambda folder, get: damage.truncated(get("mbr"), folder, "truncated-mbr"),
    "truncated-hdi": lambda folder, get: damage.truncated(get("pc98.hdi"), folder,
                                                          "truncated-hdi"),
}

RECIPES = {**GOOD, **CONTAINERS, **DAMAGED}


def build(folder, names=None):
    """Makes the images named (all when None) in folder, and those they are
    made from; their records by name."""
    built = {}

    def get(name):
        if name not in built:
            built[name] = RECIPES[name](folder, get)
        return built[name]

    for name in names or RECIPES:
        get(name)
    return built
