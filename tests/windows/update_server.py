#!/usr/bin/python3
"""web_server.py for the update tests, plus a memory of reports:
  GET /report...  answers "thanks" and keeps the request's path and query
  GET /last       the last kept report path ("" before any)
Usage as web_server.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_server  # noqa: E402

reports = []
plain_get = web_server.Handler.do_GET


def do_GET(self):
    if self.path.startswith("/report"):
        reports.append(self.path)
        self.reply(200, b"thanks", ctype="text/plain")
    elif self.path == "/last":
        self.reply(200, (reports[-1] if reports else "").encode("utf-8"), ctype="text/plain")
    else:
        plain_get(self)


web_server.Handler.do_GET = do_GET

if __name__ == "__main__":
    web_server.main()
