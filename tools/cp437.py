"""cp437.py -- the code point of each code page 437 byte, read from the one table in pc/cp437.cpp."""
import pathlib
import re

_SOURCE = pathlib.Path(__file__).resolve().parent.parent / "pc" / "cp437.cpp"


def _table():
    text = _SOURCE.read_text()
    body = text[text.index("kCp437 = {"):]
    body = body[:body.index("};")]
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{4})", body)]
    if len(values) != 256:
        raise SystemExit(f"{_SOURCE}: expected 256 code points, found {len(values)}")
    return values


_TABLE = _table()


def code_point(byte):
    """The character the screen shows for byte (00h: U+0000)."""
    return _TABLE[byte]
