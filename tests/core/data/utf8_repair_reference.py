# Mends byte strings into well-formed UTF-8 with Python's own decoder: each
# ill-formed part becomes U+FFFD as the decoder's "replace" handler cuts it,
# except a surrogate in three bytes, which is taken as a UTF-16 unit; a high
# unit followed by a low one is then one character and any other unit U+FFFD.
# Reads hexadecimal strings one a line from the file named first and writes,
# one a line, each mended string in hexadecimal and 1 when only surrogates
# were ill-formed in it, else 0.
import codecs
import sys


others = 0  # ill-formed parts other than surrogates


def units(error):
    global others
    b = error.object[error.start:error.start + 3]
    if len(b) == 3 and b[0] == 0xED and 0xA0 <= b[1] <= 0xBF and 0x80 <= b[2] <= 0xBF:
        unit = 0xD000 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F)
        return chr(unit), error.start + 3
    others += 1
    return "\ufffd", error.end


codecs.register_error("units", units)


def mend(data):
    text = data.decode("utf-8", "units")
    out = []
    i = 0
    while i < len(text):
        c = ord(text[i])
        if 0xD800 <= c <= 0xDBFF and i + 1 < len(text) and 0xDC00 <= ord(text[i + 1]) <= 0xDFFF:
            out.append(chr(0x10000 + ((c - 0xD800) << 10) + (ord(text[i + 1]) - 0xDC00)))
            i += 2
            continue
        out.append("\ufffd" if 0xD800 <= c <= 0xDFFF else text[i])
        i += 1
    return "".join(out).encode("utf-8")


with open(sys.argv[1]) as lines:
    for line in lines:
        others = 0
        mended = mend(bytes.fromhex(line.strip()))
        print(mended.hex() or "-", 1 if others == 0 else 0)
