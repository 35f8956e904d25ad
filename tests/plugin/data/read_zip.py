"""Reads a zip archive with Python's zipfile module and describes it.

Prints one JSON object: the result of testzip() (null when every CRC
matches), the archive comment and, per entry in directory order, its name,
compression method, uncompressed size and text.
"""
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    entries = [{
        "name": i.filename,
        "method": i.compress_type,
        "size": i.file_size,
        "text": z.read(i.filename).decode("utf-8"),
    } for i in z.infolist()]
    print(json.dumps({"bad": bad, "comment": z.comment.decode("latin-1"), "entries": entries}))
