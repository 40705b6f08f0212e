#!/usr/bin/env python3
"""Turns the built page folder into a C++ source for the brv_assets library.

Every file under the folder (except the build tool's own ".vite" folder) is
stored zlib-compressed (or plain when compression does not pay), with its
MIME type, in a table sorted by path. Beside the table go the SHA-256 hashes
of the page's script modules, in this order: the main module, the
notification module, the start-at-login module, each as
'sha256-<base64 of the digest>'.

The script modules are told apart with the build manifest
(.vite/manifest.json): the entry of "index.html" is the main module, and the
two lazily loaded modules are named by their source paths (--lazy-modules).

Files the build makes outside the page (the brand pictures rendered from the
project's artwork) join the table with --extra /table/path=FILE.

Usage:
    embed_page.py --dist DIR --out FILE.cpp [--lazy-modules A,B] [--extra /PATH=FILE ...]
Standard library only.
"""
import argparse
import base64
import hashlib
import json
import os
import re
import sys
import zlib

MANIFEST = os.path.join(".vite", "manifest.json")
SKIP_DIRS = {".vite"}

MIME_BY_EXT = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".css": "text/css",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".json": "application/json",
    ".webp": "image/webp",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".txt": "text/plain",
}


class BuildError(Exception):
    pass


def mime_type(path, data):
    ext = os.path.splitext(path)[1].lower()
    if ext in MIME_BY_EXT:
        return MIME_BY_EXT[ext]
    head = data[:512].lstrip()
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if head[:5].lower() == b"<svg " or (head.startswith(b"<?xml") and b"<svg" in head):
        return "image/svg+xml"
    if head[:14].lower() == b"<!doctype html" or head[:5].lower() == b"<html":
        return "text/html"
    return "application/octet-stream"


def csp_hash(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode("ascii") + "'"


def collect(dist):
    files = {}
    for root, dirs, names in os.walk(dist):
        dirs[:] = sorted(d for d in dirs if not (root == dist and d in SKIP_DIRS))
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, dist).replace(os.sep, "/")
            with open(full, "rb") as f:
                files["/" + rel] = f.read()
    return files


def script_order(dist, files, lazy_modules):
    """Table paths of the script modules: main, then the lazy ones in order."""
    manifest_path = os.path.join(dist, MANIFEST)
    try:
        with open(manifest_path, "r", encoding="utf-8") as f:
            manifest = json.load(f)
    except (OSError, ValueError) as e:
        raise BuildError(f"cannot read the build manifest {manifest_path}: {e}")

    mains = [v["file"] for v in manifest.values() if v.get("isEntry") and v.get("file", "").endswith(".js")]
    if len(mains) != 1:
        raise BuildError(f"expected one entry script module, found {len(mains)}")
    order = ["/" + mains[0]]
    for src in lazy_modules:
        entry = manifest.get(src)
        if not entry or not entry.get("isDynamicEntry"):
            raise BuildError(f"{src} is not a lazily loaded module of this build")
        order.append("/" + entry["file"])

    scripts = sorted(p for p in files if p.endswith(".js") or p.endswith(".mjs"))
    if sorted(order) != scripts:
        extra = sorted(set(scripts) - set(order))
        raise BuildError(
            f"the page must consist of exactly {len(order)} script modules; unexpected: {', '.join(extra) or '-'}"
        )
    return order


INLINE_SCRIPT = re.compile(rb"<script\b(?![^>]*\bsrc\s*=)[^>]*>", re.IGNORECASE)


def check_document(files):
    doc = files.get("/index.html")
    if doc is None:
        raise BuildError("the page has no /index.html")
    if INLINE_SCRIPT.search(doc):
        raise BuildError("/index.html holds an inline script, which the policy would block")


def cpp_string(s):
    out = ['"']
    for ch in s.encode("utf-8"):
        c = chr(ch)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= ch < 0x7F and c != "?":
            out.append(c)
        else:
            out.append(f"\\{ch:03o}")
    out.append('"')
    return "".join(out)


def byte_array(name, data):
    lines = [f"const unsigned char {name}[] = {{"]
    for i in range(0, len(data), 20):
        lines.append("  " + ",".join(f"0x{b:02x}" for b in data[i : i + 20]) + ",")
    if not data:
        lines.append("  0x00,")
    lines.append("};")
    return "\n".join(lines)


def generate(files, scripts):
    parts = [
        "// Generated from the built page; do not edit.",
        '#include "assets/table.h"',
        "",
        "namespace assets::detail {",
        "namespace {",
        "",
    ]
    rows = []
    for index, path in enumerate(sorted(files)):
        plain = files[path]
        packed = zlib.compress(plain, 9)
        compressed = len(packed) < len(plain)
        stored = packed if compressed else plain
        name = f"kFile{index}"
        parts.append(f"// {path}: {len(plain)} bytes, stored {len(stored)}")
        parts.append(byte_array(name, stored))
        parts.append("")
        rows.append(
            f"    {{{cpp_string(path)}, {cpp_string(mime_type(path, plain))}, "
            f"{name}, {len(stored)}, {len(plain)}, {'true' if compressed else 'false'}}},"
        )
    parts.append("}  // namespace")
    parts.append("")
    parts.append(f"const StoredFile kFiles[] = {{\n" + "\n".join(rows) + "\n};")
    parts.append(f"const std::size_t kFileCount = {len(rows)};")
    parts.append("")
    hashes = ",\n".join(f"    {cpp_string(csp_hash(files[p]))}" for p in scripts)
    parts.append(f"const std::string_view kScriptHashes[] = {{\n{hashes},\n}};")
    parts.append(f"const std::size_t kScriptHashCount = {len(scripts)};")
    paths = ",\n".join(f"    {cpp_string(p)}" for p in scripts)
    parts.append(f"const std::string_view kScriptPaths[] = {{\n{paths},\n}};")
    parts.append("")
    parts.append("}  // namespace assets::detail")
    parts.append("")
    return "\n".join(parts)


def write_if_changed(path, text):
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def add_extras(files, extras):
    """Adds the files given as "/table/path=file"; a table path is never served twice."""
    for spec in extras:
        path, sep, source = spec.partition("=")
        if not sep or not path.startswith("/") or not source:
            raise BuildError(f"--extra wants /table/path=file, not {spec!r}")
        if path in files:
            raise BuildError(f"{path} comes both from the page and from --extra")
        try:
            with open(source, "rb") as f:
                files[path] = f.read()
        except OSError as e:
            raise BuildError(f"cannot read {source}: {e}")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dist", required=True, help="the built page folder")
    ap.add_argument("--out", required=True, help="the C++ source to write")
    ap.add_argument(
        "--lazy-modules",
        default="src/shell/notification.ts,src/shell/autostart.ts",
        help="source paths of the lazily loaded modules, in hash order",
    )
    ap.add_argument("--extra", action="append", default=[], help="/table/path=file: one more file for the table")
    args = ap.parse_args(argv)
    dist = os.path.abspath(args.dist)
    try:
        if not os.path.isdir(dist):
            raise BuildError(f"{dist} is not a folder")
        files = collect(dist)
        check_document(files)
        add_extras(files, args.extra)
        lazy = [s for s in args.lazy_modules.split(",") if s]
        scripts = script_order(dist, files, lazy)
        write_if_changed(args.out, generate(files, scripts))
    except BuildError as e:
        print(f"embed_page: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
