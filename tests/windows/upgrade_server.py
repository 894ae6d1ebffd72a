#!/usr/bin/python3
"""web_server.py for the update page tests:
  POST /check...  an answer page holding the request's query and body, a
                  script, an image on this server and the page's links
  POST /slow...   answers after five seconds
  GET /image.png  counts the request (it must never come)
  GET /images     how many image requests came
Usage as web_server.py."""
import html
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_server  # noqa: E402

images = []
plain_get = web_server.Handler.do_GET
plain_post = web_server.Handler.do_POST


def do_GET(self):
    if self.path.startswith("/image.png"):
        images.append(self.path)
        self.reply(200, b"\x89PNG", ctype="image/png")
    elif self.path == "/images":
        self.reply(200, str(len(images)).encode(), ctype="text/plain")
    else:
        plain_get(self)


def do_POST(self):
    if self.path.startswith("/slow"):
        time.sleep(5)
        self.reply(200, b"late", ctype="text/plain")
        return
    if not self.path.startswith("/check"):
        plain_post(self)
        return
    length = int(self.headers.get("Content-Length", "0"))
    body = self.rfile.read(length).decode("utf-8") if length else ""
    port = self.server.server_address[1]
    page = (
        "<html><body>"
        f"<p id='query'>{html.escape(self.path)}</p>"
        f"<p id='body'>{html.escape(body)}</p>"
        "<script>document.write('SCRIPT RAN')</script>"
        f"<img src='https://127.0.0.1:{port}/image.png'>"
        "<a href='#ButtonOK'>OK</a> "
        "<a name='ButtonCancel' href='#x'>Cancel</a> "
        "<a href='https://127.0.0.1/dl'>Download</a>"
        "</body></html>"
    )
    self.reply(200, page.encode("utf-8"), ctype="text/html")


web_server.Handler.do_GET = do_GET
web_server.Handler.do_POST = do_POST

if __name__ == "__main__":
    web_server.main()
