"""Checks of tools/embed_page.py: what it accepts as a built page and what it
writes. Run: python3 -m unittest tests/assets/embed_page_test.py"""
import base64
import hashlib
import json
import os
import re
import sys
import tempfile
import unittest
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import embed_page  # noqa: E402

DOC = b'<!doctype html><html lang="pl"><head><script type="module" crossorigin src="/assets/index-m.js"></script></head><body><div id="root"></div></body></html>'


class PageFolder:
    """A built page in a temporary folder."""

    def __init__(self, files=None, manifest=None):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        base = {
            "index.html": DOC,
            "assets/index-m.js": b'import("./index-n.js");import("./index-a.js");',
            "assets/index-n.js": b"export const n = 1;",
            "assets/index-a.js": b"export const a = 2;",
            "assets/index-s.css": b"body{margin:0}" * 20,
            "brand/mark.svg": b"<svg xmlns='http://www.w3.org/2000/svg'/>",
        }
        base.update(files or {})
        for rel, data in base.items():
            if data is None:
                continue
            path = os.path.join(self.dir, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.write_manifest(manifest if manifest is not None else {
            "index.html": {"file": "assets/index-m.js", "isEntry": True},
            "src/shell/notification.ts": {"file": "assets/index-n.js", "isDynamicEntry": True},
            "src/shell/autostart.ts": {"file": "assets/index-a.js", "isDynamicEntry": True},
        })

    def write_manifest(self, manifest):
        os.makedirs(os.path.join(self.dir, ".vite"), exist_ok=True)
        with open(os.path.join(self.dir, ".vite", "manifest.json"), "w") as f:
            json.dump(manifest, f)

    def run(self, extra=()):
        out = os.path.join(self.dir, "..", os.path.basename(self.dir) + ".cpp")
        rc = embed_page.main(["--dist", self.dir, "--out", out] + [a for e in extra for a in ("--extra", e)])
        text = open(out).read() if rc == 0 else None
        if rc == 0:
            os.remove(out)
        return rc, text

    def close(self):
        self.tmp.cleanup()


def sha(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


class EmbedPageTest(unittest.TestCase):
    def page(self, **kw):
        p = PageFolder(**kw)
        self.addCleanup(p.close)
        return p

    def test_writes_sorted_table_and_hashes_in_module_order(self):
        rc, text = self.page().run()
        self.assertEqual(rc, 0)
        paths = re.findall(r'^    \{"([^"]+)", "([^"]+)"', text, re.M)
        self.assertEqual([p for p, _ in paths], sorted(p for p, _ in paths))
        self.assertNotIn("/.vite/manifest.json", [p for p, _ in paths])
        self.assertEqual(dict(paths)["/brand/mark.svg"], "image/svg+xml")
        hashes = re.findall(r"\"('sha256-[^']+')\"", text)
        self.assertEqual(hashes, [
            sha(b'import("./index-n.js");import("./index-a.js");'),
            sha(b"export const n = 1;"),
            sha(b"export const a = 2;"),
        ])

    def test_extra_files_join_the_table_with_their_type(self):
        page = self.page()
        with tempfile.NamedTemporaryFile(suffix=".png", delete=False) as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
        self.addCleanup(os.remove, f.name)
        rc, text = page.run([f"/brand/made.png={f.name}"])
        self.assertEqual(rc, 0)
        paths = dict(re.findall(r'^    \{"([^"]+)", "([^"]+)"', text, re.M))
        self.assertEqual(paths["/brand/made.png"], "image/png")
        self.assertEqual(list(paths), sorted(paths))
        for bad in (f"/brand/mark.svg={f.name}", f"brand/x.png={f.name}", "/brand/x.png", "/brand/x.png=/nonexistent"):
            with self.subTest(extra=bad):
                self.assertEqual(page.run([bad])[0], 1)

    def test_stores_plain_bytes_when_compression_does_not_pay(self):
        rc, text = self.page().run()
        self.assertEqual(rc, 0)
        self.assertRegex(text, r'"/assets/index-n.js", "text/javascript", kFile\d+, 19, 19, false')
        css = re.search(r'"/assets/index-s.css", "text/css", kFile\d+, (\d+), 280, true', text)
        self.assertIsNotNone(css)
        self.assertLess(int(css.group(1)), 280)

    def test_refuses_pages_the_policy_or_the_shape_would_break(self):
        cases = {
            "inline script": dict(files={"index.html": DOC.replace(b"</body>", b"<script>alert(1)</script></body>")}),
            "no page document": dict(files={"index.html": None}),
            "a fourth module": dict(files={"assets/index-x.js": b"export {}"}),
            "lazy module missing from the manifest": dict(manifest={
                "index.html": {"file": "assets/index-m.js", "isEntry": True},
                "src/shell/notification.ts": {"file": "assets/index-n.js", "isDynamicEntry": True},
            }),
        }
        for name, kw in cases.items():
            with self.subTest(name):
                rc, _ = self.page(**kw).run()
                self.assertEqual(rc, 1)

    def test_mime_types(self):
        table = {
            ("a.html", b""): "text/html",
            ("a.js", b""): "text/javascript",
            ("a.css", b""): "text/css",
            ("a.svg", b""): "image/svg+xml",
            ("a.PNG", b""): "image/png",
            ("noext", b"\x89PNG\r\n\x1a\nrest"): "image/png",
            ("noext", b"  <svg viewBox='0 0 1 1'/>"): "image/svg+xml",
            ("noext", b"<!DOCTYPE html><p>"): "text/html",
            ("noext", b"\x00\x01"): "application/octet-stream",
        }
        for (path, data), want in table.items():
            with self.subTest(path=path, data=data):
                self.assertEqual(embed_page.mime_type(path, data), want)

    def test_cpp_strings_escape_everything_unsafe(self):
        self.assertEqual(embed_page.cpp_string('a"b\\c?\n\u017c'), '"a\\"b\\\\c\\077\\012\\305\\274"')


if __name__ == "__main__":
    unittest.main()
