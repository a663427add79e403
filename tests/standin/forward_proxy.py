#!/usr/bin/env python3
"""A forward HTTP proxy for tests: every request it is handed, whatever host
it names, goes to 127.0.0.1:--upstream-port, and the answer comes back as it
came. So a test can name a host that a direct connection cannot reach and
see the request arrive only through the proxy.

It listens on 127.0.0.1 (port 0), writes its port to --port-file and serves
until killed or, with --until-stdin-closes, until its parent goes.

GET /__proxy/requests (in origin form, not as a proxied address) lists the
addresses it passed on, oldest first.
"""
import argparse
import json
import os
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

lock = threading.Lock()
passed = []
upstream_port = 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        if self.path == "/__proxy/requests":
            with lock:
                data = json.dumps(passed).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
            return
        with lock:
            passed.append(self.path)
        parts = urlsplit(self.path)
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        head = [f"{self.command} {target} HTTP/1.1"]
        for name, value in self.headers.items():
            if name.lower() in ("proxy-connection", "connection"):
                continue
            head.append(f"{name}: {value}")
        head.append("Connection: close")
        request = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body
        with socket.create_connection(("127.0.0.1", upstream_port)) as up:
            up.sendall(request)
            while True:
                chunk = up.recv(65536)
                if not chunk:
                    break
                self.wfile.write(chunk)
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def main():
    global upstream_port
    ap = argparse.ArgumentParser()
    ap.add_argument("--upstream-port", type=int, required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--until-stdin-closes", action="store_true")
    args = ap.parse_args()
    upstream_port = args.upstream_port
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".part"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    if args.until_stdin_closes:
        def watch():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
