#!/usr/bin/python3
"""Web servers for the GUI's web tests, on 127.0.0.1 only.

Usage: web_server.py [CERT KEY]
  Serves http on a free port and, given a certificate and its key, https on
  another; prints "http <port>" (and "https <port>") and serves until it is
  killed or its standard input closes (so a test that dies takes it along).

Paths (GET unless said):
  /data/<n>       n bytes of a fixed pattern (byte i is (7 * (i % 251) + 3) % 256)
                  ?nolength=1  without Content-Length (the body ends with the connection)
                  ?cut=<k>     announce n bytes, send k, close
                  ?delay=<ms>  pause after each 16 KiB piece
  /status/<code>  that status with a short body
  /redirect?to=<url>  302 to the address
  /text?body=<text>   the text as the body (XML replies)
  POST            as GET; /echo answers "<content type>\\n<body>"
"""
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PERIOD = bytes((7 * i + 3) % 256 for i in range(251))
PIECE = 16384


def pattern(n):
    return (PERIOD * (n // len(PERIOD) + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    # One request per connection: a body without a length ends with it.
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass

    def reply(self, code, body, length=True, ctype="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        if parts[0] == "data" and len(parts) == 2:
            n = int(parts[1])
            body = pattern(n)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if query.get("nolength") != "1":
                self.send_header("Content-Length", str(n))
            self.end_headers()
            if "cut" in query:
                body = body[:int(query["cut"])]
            delay = int(query.get("delay", "0")) / 1000.0
            for at in range(0, len(body), PIECE):
                self.wfile.write(body[at:at + PIECE])
                self.wfile.flush()
                if delay:
                    time.sleep(delay)
            self.close_connection = True
        elif parts[0] == "status" and len(parts) == 2:
            self.reply(int(parts[1]), b"status page\n")
        elif parts[0] == "redirect":
            self.send_response(302)
            self.send_header("Location", query.get("to", "/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[0] == "text":
            self.reply(200, query.get("body", "").encode("utf-8"), ctype="text/xml")
        else:
            self.reply(404, b"not found\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.path == "/echo":
            ctype = self.headers.get("Content-Type", "")
            self.reply(200, ctype.encode("latin-1") + b"\n" + body, ctype="text/plain")
        else:
            self.do_GET()


class TlsServer(ThreadingHTTPServer):
    """Each connection's handshake runs in its own thread, so a client that
    refuses the certificate cannot hold up the others."""

    daemon_threads = True

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


class PlainServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()


def main():
    plain = PlainServer(("127.0.0.1", 0), Handler)
    serve(plain)
    print("http", plain.server_address[1], flush=True)
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        secure = TlsServer(("127.0.0.1", 0), Handler, context)
        serve(secure)
        print("https", secure.server_address[1], flush=True)
    # Until the test closes its end.
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
