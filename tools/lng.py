#!/usr/bin/env python3
"""Adds or replaces texts in a language file (UTF-16 LE with byte-order mark,
CR LF line ends, the program's own format).

    tools/lng.py add FILE SECTION ID NAME TEXT   # ID as 0x1075 or 4213
    tools/lng.py list FILE

A text whose id is already in the file is replaced where it stands; a new text
goes at the end of its section, which is created at the end of the file when
missing. Line breaks in TEXT are written as the escape \\n, backslashes as \\\\.
"""
import sys


def read(path):
    data = open(path, 'rb').read()
    if data[:2] != b'\xff\xfe':
        sys.exit(f'{path}: not a UTF-16 LE file with byte-order mark')
    return data[2:].decode('utf-16-le').split('\r\n')


def write(path, lines):
    text = '\r\n'.join(lines)
    if not text.endswith('\r\n'):
        text += '\r\n'
    open(path, 'wb').write(b'\xff\xfe' + text.encode('utf-16-le'))


def line_id(line):
    if '|' not in line or '=' not in line:
        return None
    head = line.split('|', 1)[0].strip()
    try:
        return int(head, 16) if head.lower().startswith('0x') else int(head)
    except ValueError:
        return None


def add(path, section, ident, name, text):
    ident = int(ident, 0)
    escaped = text.replace('\\', '\\\\').replace('\r\n', '\n').replace('\n', '\\n')
    new_line = f'0x{ident:X}|TXT_{name}={escaped}'
    lines = read(path)
    while lines and lines[-1] == '':
        lines.pop()
    for i, line in enumerate(lines):
        if line_id(line) == ident:
            lines[i] = new_line
            write(path, lines)
            return
    header = f'[{section}]'
    if header in lines:
        i = lines.index(header) + 1
        while i < len(lines) and lines[i] != '' and not lines[i].startswith('['):
            i += 1
        lines.insert(i, new_line)
    else:
        lines += ['', header, new_line]
    write(path, lines + [''])


def main(argv):
    if len(argv) == 7 and argv[1] == 'add':
        add(*argv[2:])
    elif len(argv) == 3 and argv[1] == 'list':
        for line in read(argv[2]):
            print(line)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
