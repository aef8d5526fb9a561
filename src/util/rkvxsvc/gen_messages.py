#!/usr/bin/env python3
"""Generates the compiled message tables, the message-id header, the message
catalogues and the table of symbolic message names (saytext's msgArray)
from the message source (messages.txt).

Each message line of the source has four fields separated by blanks:
    identifier  symbolic-name  inserts  "text"
identifier   KLVD, the component letter (M vxm, T vxt, O vxo, U vxu), the
             four-digit message number and the severity letter (E, W, I);
             klv:<number> for the klv component, whose texts carry no
             identifier
name         lower-case symbolic name, or - when the message has none
inserts      the conversions of the text in order (e.g. %s%d or %2$s%1$s), or -
text         the message as a C string literal, without the identifier
Blank lines and lines starting with # are ignored.
"""
import argparse
import os
import re
import struct
import sys

ALPHABET = "abcdefghijklmnopqrstuvwxyz_0123456789-+@"
COMPONENTS = {"M": "vxm", "T": "vxt", "O": "vxo", "U": "vxu"}
TABLE_ORDER = ["vxm", "vxt", "klv", "vxo", "vxu"]
NAME_TABLE_ORDER = ["vxm", "vxt", "vxo", "vxu"]
SEVERITY_ATTR = {"E": 0x20, "W": 0x30, "I": 0x40}
TECH_RK = 3

LINE = re.compile(r'^(\S+)\s+(\S+)\s+(\S+)\s+"((?:[^"\\]|\\.)*)"\s*$')
KLVD = re.compile(r'^KLVD([MTOU])(\d{4})([EWI])$')
KLV = re.compile(r'^klv:(\d{1,4})$')
NAME = re.compile(r'^[a-z][a-z0-9_]*$')
# A conversion; translated texts may number their inserts (%2$s).
CONVERSION = re.compile(r'%(\d+\$)?([-+ #0]*)(\d+|\*)?(\.(\d+|\*))?(hh|h|ll|l|z|j|t|L)?([diouxXcspeEfgG%])')


def comp_code(name):
    return 1600 * ALPHABET.index(name[0]) + 40 * ALPHABET.index(name[1]) + ALPHABET.index(name[2])


def message_id(component, number):
    return (TECH_RK << 28) | (comp_code(component) << 12) | number


def unescape(literal):
    return bytes(literal, "utf-8").decode("unicode_escape")


def conversions(text):
    """The conversions of a printf text, in order, '%%' left out."""
    found = []
    pos = 0
    while True:
        pos = text.find("%", pos)
        if pos < 0:
            return found
        m = CONVERSION.match(text, pos)
        if not m:
            raise ValueError("unsupported conversion at %r" % text[pos:pos + 8])
        if m.group(7) != "%":
            if "*" in m.group(0):
                raise ValueError("'*' width or precision is not supported")
            found.append(m.group(0))
        pos = m.end()


class Message:
    def __init__(self, ident, component, number, severity, name, inserts, literal):
        self.ident = ident
        self.component = component
        self.number = number
        self.severity = severity
        self.name = name
        self.inserts = inserts
        self.literal = literal

    @property
    def id(self):
        return message_id(self.component, self.number)

    @property
    def stored_literal(self):
        if self.severity is None:
            return self.literal
        return self.ident + "   " + self.literal


def source_lines(path):
    """(line number, line) of the file's lines that are neither blank nor
    comments."""
    with open(path, encoding="utf-8") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.strip() and not line.lstrip().startswith("#"):
                yield lineno, line


def parse(path):
    messages = []
    errors = []
    for lineno, line in source_lines(path):
        where = "%s:%d: " % (path, lineno)
        m = LINE.match(line)
        if not m:
            errors.append(where + "not a message line")
            continue
        ident, name, inserts, literal = m.groups()
        k = KLVD.match(ident)
        if k:
            component, number, severity = COMPONENTS[k.group(1)], int(k.group(2)), k.group(3)
        else:
            k = KLV.match(ident)
            if not k:
                errors.append(where + "bad identifier " + ident)
                continue
            component, number, severity = "klv", int(k.group(1)), None
        if number > 4095:
            errors.append(where + "message number above 4095")
        if name != "-" and not NAME.match(name):
            errors.append(where + "bad symbolic name " + name)
        try:
            convs = conversions(unescape(literal))
        except ValueError as e:
            errors.append(where + str(e))
            continue
        declared = "" if inserts == "-" else inserts
        if "".join(convs) != declared:
            errors.append(where + "inserts %r do not match the text's %r" % (declared, "".join(convs)))
        messages.append(Message(ident, component, number, severity,
                                None if name == "-" else name, declared, literal))
    seen_ids = {}
    seen_names = {}
    for msg in messages:
        if msg.id in seen_ids:
            errors.append("duplicate message %s" % msg.ident)
        seen_ids[msg.id] = msg
        if msg.name:
            if msg.name in seen_names:
                errors.append("duplicate symbolic name %s" % msg.name)
            seen_names[msg.name] = msg
    for comp in TABLE_ORDER:
        numbers = [m.number for m in messages if m.component == comp]
        if numbers != sorted(numbers):
            errors.append("messages of %s are not in ascending order" % comp)
        if not numbers:
            errors.append("no messages for %s" % comp)
    if errors:
        sys.exit("\n".join(errors))
    return messages


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def ids_header(messages):
    out = ["/* Generated from messages.txt by gen_messages.py; do not edit. */",
           "#ifndef RK_MSG_IDS_H", "#define RK_MSG_IDS_H", ""]
    for comp in TABLE_ORDER:
        rows = sum(1 for m in messages if m.component == comp)
        out.append("#define RK_MSG_ROWS_%s %du" % (comp.upper(), rows))
    out.append("")
    for msg in messages:
        if msg.severity is None:
            continue
        out.append("#define %s 0x%08xu" % (msg.ident, msg.id))
        out.append("#define %s_ATTR 0x%02xu" % (msg.ident, SEVERITY_ATTR[msg.severity]))
        out.append('#define %s_ARGS "%s"' % (msg.ident, msg.inserts))
    out += ["", "#endif", ""]
    return "\n".join(out)


def tables_source(messages):
    out = ["/* Generated from messages.txt by gen_messages.py; do not edit. */",
           '#include "util/rkvxsvc/rk_msg.h"', '#include "util/rkvxsvc/rk_msg_ids.h"', ""]
    for comp in TABLE_ORDER:
        rows = [m for m in messages if m.component == comp]
        out.append("const rk_msg_entry %s_msg_table[] = {" % comp)
        for msg in rows:
            out.append('    {0x%08xu, "%s"},' % (msg.id, msg.stored_literal))
        out.append("};")
        out.append("const uint32_t %s_msg_table_rows = RK_MSG_ROWS_%s;" % (comp, comp.upper()))
        out.append("")
    return "\n".join(out)


C_ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11,
             "\\": 92, '"': 34, "'": 39, "?": 63}


def c_literal_bytes(literal):
    """The bytes a C compiler makes of the string literal's contents."""
    raw = literal.encode("utf-8")
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        i += 1
        if c != 0x5C:
            out.append(c)
            continue
        e = chr(raw[i])
        i += 1
        if e in C_ESCAPES:
            out.append(C_ESCAPES[e])
        elif e == "x":
            j = i
            while j < len(raw) and chr(raw[j]) in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(raw[i:j], 16) & 0xFF)
            i = j
        elif e in "01234567":
            j = i
            while j < len(raw) and j < i + 2 and chr(raw[j]) in "01234567":
                j += 1
            out.append(int(raw[i - 1:j], 8) & 0xFF)
            i = j
        else:
            raise ValueError("unknown escape \\" + e)
    return bytes(out)


CATALOG_MAGIC = b"*nazgul*"
CATALOG_HEADER = 28
CATALOG_SET = 28
CATALOG_MSG = 12


def catalog(messages):
    """A catalogue file of one set 1 keyed by message number (big-endian
    signed 32-bit fields); messages numbered below 1 cannot be catalogued."""
    rows = sorted((m for m in messages if m.number >= 1), key=lambda m: m.number)
    index_off = CATALOG_HEADER + CATALOG_SET
    data_off = index_off + CATALOG_MSG * len(rows)
    index = bytearray()
    data = bytearray()
    for m in rows:
        index += struct.pack(">iii", m.number, len(data), 0)
        data += c_literal_bytes(m.stored_literal) + b"\0"
    header = CATALOG_MAGIC + struct.pack(">iiiii", 1, 0, 0, 1, CATALOG_HEADER)
    set_record = struct.pack(">iiiiiii", 1, 0, index_off, data_off, len(data), len(rows), 0)
    return header + set_record + bytes(index) + bytes(data)


DESCRIPTION = re.compile(r'^(vxm|vxt|vxo|vxu|klv)\s+(\d{1,4})\s+"((?:[^"\\]|\\.)*)"\s*$')


def parse_descriptions(path, messages):
    """Descriptions of sub-components: catalogue texts only, never in the
    message tables. Lines: component  number  "text"."""
    taken = {(m.component, m.number) for m in messages}
    out = []
    errors = []
    for lineno, line in source_lines(path):
        m = DESCRIPTION.match(line)
        if not m:
            errors.append("%s:%d: not a description line" % (path, lineno))
            continue
        comp, number = m.group(1), int(m.group(2))
        if (comp, number) in taken:
            errors.append("%s:%d: number %d of %s is taken" % (path, lineno, number, comp))
        taken.add((comp, number))
        out.append(Message("-", comp, number, None, None, "", m.group(3)))
    if errors:
        sys.exit("\n".join(errors))
    return out


def write_catalogs(directory, messages):
    os.makedirs(directory, exist_ok=True)
    for comp in TABLE_ORDER:
        name = "rkklv.cat" if comp == "klv" else "rk%s.cat" % comp
        with open(os.path.join(directory, name), "wb") as f:
            f.write(catalog([m for m in messages if m.component == comp]))


def msg_array_source(messages):
    """One row per message of the named components' tables, in table order,
    and an empty row at the end."""
    out = ["/* Generated from messages.txt by gen_messages.py; do not edit. */",
           '#include "cmd/saytext/svxtsMsgArray.h"', "",
           "const SvxtsMsgName msgArray[] = {"]
    rows = [m for comp in NAME_TABLE_ORDER for m in messages if m.component == comp]
    for msg in rows:
        name = '"%s"' % msg.name if msg.name else "0"
        out.append("    {%s, 0x%08xu}," % (name, msg.id))
    out += ["    {0, 0u},", "};",
            "const uint32_t msgArrayLength = %du;" % (len(rows) + 1), ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--source", required=True)
    ap.add_argument("--ids")
    ap.add_argument("--tables")
    ap.add_argument("--catalogs", help="directory for the message catalogues")
    ap.add_argument("--descriptions", help="sub-component descriptions for the catalogues")
    ap.add_argument("--msg-array")
    args = ap.parse_args()
    messages = parse(args.source)
    if args.ids:
        write(args.ids, ids_header(messages))
    if args.tables:
        write(args.tables, tables_source(messages))
    if args.catalogs:
        extra = parse_descriptions(args.descriptions, messages) if args.descriptions else []
        write_catalogs(args.catalogs, messages + extra)
    if args.msg_array:
        write(args.msg_array, msg_array_source(messages))


if __name__ == "__main__":
    main()
