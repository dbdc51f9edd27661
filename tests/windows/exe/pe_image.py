"""A reader for the parts of a PE image that say what a Windows executable is: its headers, the DLLs
it imports (and how), its load configuration and its resources. Only what the checks need, with the
standard library alone, so the checks run the same on the build machine and on Windows."""

import struct
from dataclasses import dataclass

MACHINE_AMD64 = 0x8664
OPTIONAL_MAGIC_PE32_PLUS = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2

DIRECTORY_IMPORT = 1
DIRECTORY_RESOURCE = 2
DIRECTORY_LOAD_CONFIG = 10
DIRECTORY_DELAY_IMPORT = 13

# IMAGE_LOAD_CONFIG_DIRECTORY64.DependentLoadFlags: a WORD at offset 78.
LOAD_CONFIG_DEPENDENT_LOAD_FLAGS = 78

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeFormatError(Exception):
    pass


@dataclass
class Section:
    virtual_address: int
    virtual_size: int
    raw_offset: int
    raw_size: int


class PeImage:
    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise PeFormatError("no MZ header")
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe_offset : pe_offset + 4] != b"PE\0\0":
            raise PeFormatError("no PE signature")
        coff = pe_offset + 4
        self.machine, section_count = struct.unpack_from("<HH", data, coff)
        (optional_size,) = struct.unpack_from("<H", data, coff + 16)
        optional = coff + 20
        (self.optional_magic,) = struct.unpack_from("<H", data, optional)
        if self.optional_magic != OPTIONAL_MAGIC_PE32_PLUS:
            # The field offsets below are those of PE32+; a PE32 image fails its check on the magic.
            self.subsystem = None
            self.directories = []
        else:
            (self.subsystem,) = struct.unpack_from("<H", data, optional + 68)
            (directory_count,) = struct.unpack_from("<I", data, optional + 108)
            self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(directory_count)]
        sections = optional + optional_size
        self.sections = []
        for i in range(section_count):
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, sections + 40 * i + 8)
            self.sections.append(Section(virtual_address, virtual_size, raw_offset, raw_size))

    @classmethod
    def load(cls, path):
        with open(path, "rb") as file:
            return cls(file.read())

    def offset(self, rva):
        for section in self.sections:
            if section.virtual_address <= rva < section.virtual_address + max(section.virtual_size, section.raw_size):
                return section.raw_offset + rva - section.virtual_address
        raise PeFormatError(f"address {rva:#x} is in no section")

    def directory(self, index):
        if index >= len(self.directories):
            return 0, 0
        return self.directories[index]

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start : self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """{DLL: [function names]} of the import table, which Windows resolves before the program
        runs. Functions imported by ordinal appear as "#<ordinal>"."""
        imported = {}
        rva, _ = self.directory(DIRECTORY_IMPORT)
        while rva:
            original_thunk, _, _, name_rva, first_thunk = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if not (original_thunk or name_rva or first_thunk):
                break
            imported[self.c_string(name_rva)] = self._thunk_names(original_thunk or first_thunk)
            rva += 20
        return imported

    def delay_imports(self):
        """The DLLs of the delay-load table, which the program loads at their first call."""
        names = []
        rva, _ = self.directory(DIRECTORY_DELAY_IMPORT)
        while rva:
            _, name_rva = struct.unpack_from("<II", self.data, self.offset(rva))
            if not name_rva:
                break
            names.append(self.c_string(name_rva))
            rva += 32
        return names

    def imported_dlls(self):
        """The DLLs of the import table and of the delay-load table, as the image names them."""
        return list(self.imports()) + self.delay_imports()

    def dependent_load_flags(self):
        """The load configuration's DependentLoadFlags, or 0 without a load configuration that
        reaches that far."""
        rva, size = self.directory(DIRECTORY_LOAD_CONFIG)
        if not rva or size < LOAD_CONFIG_DEPENDENT_LOAD_FLAGS + 2:
            return 0
        (declared,) = struct.unpack_from("<I", self.data, self.offset(rva))
        if declared < LOAD_CONFIG_DEPENDENT_LOAD_FLAGS + 2:
            return 0
        (flags,) = struct.unpack_from("<H", self.data, self.offset(rva) + LOAD_CONFIG_DEPENDENT_LOAD_FLAGS)
        return flags

    def _thunk_names(self, rva):
        names = []
        while True:
            (entry,) = struct.unpack_from("<Q", self.data, self.offset(rva))
            if not entry:
                return names
            if entry & (1 << 63):
                names.append(f"#{entry & 0xFFFF}")
            else:
                # IMAGE_IMPORT_BY_NAME: a hint, then the name.
                names.append(self.c_string((entry & 0x7FFFFFFF) + 2))
            rva += 8

    def resources(self):
        """{type: {name: {language: bytes}}}, with numeric ids as ints and named entries as strings."""
        root, _ = self.directory(DIRECTORY_RESOURCE)
        if not root:
            return {}
        base = self.offset(root)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    (length,) = struct.unpack_from("<H", self.data, at)
                    key = self.data[at + 2 : at + 2 + 2 * length].decode("utf-16-le")
                yield key, target

        def subdirectory(target):
            if not target & 0x80000000:
                raise PeFormatError("resource tree is not three levels deep")
            return target & 0x7FFFFFFF

        tree = {}
        for type_key, type_target in entries(0):
            for name_key, name_target in entries(subdirectory(type_target)):
                for language, leaf in entries(subdirectory(name_target)):
                    if leaf & 0x80000000:
                        raise PeFormatError("resource tree is deeper than three levels")
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(data_rva)
                    tree.setdefault(type_key, {}).setdefault(name_key, {})[language] = self.data[start : start + size]
        return tree


@dataclass
class VersionBlock:
    key: str
    value: object
    children: list


def parse_version_info(data, offset=0):
    """One block of a VS_VERSIONINFO tree: text values (wType 1) as str, binary values as bytes."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    position = _align4(key_end + 2)
    if value_type == 1:
        # A text value's length counts UTF-16 units, with the terminator.
        raw = data[position : position + 2 * value_length]
        value = raw.decode("utf-16-le").rstrip("\0")
        position += 2 * value_length
    else:
        value = data[position : position + value_length]
        position += value_length
    children = []
    position = _align4(position)
    while position < end:
        child = parse_version_info(data, position)
        children.append(child)
        (child_length,) = struct.unpack_from("<H", data, position)
        if child_length == 0:
            raise PeFormatError("version block of length 0")
        position = _align4(position + child_length)
    return VersionBlock(key, value, children)


def _align4(position):
    return (position + 3) & ~3
