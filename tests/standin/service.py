#!/usr/bin/env python3
"""A stand-in for the online service and the image CDN, for tests.

It listens on 127.0.0.1 (port 0 unless --port is given), writes the port it
got to --port-file (or prints "port N" on standard output) and serves until
it is killed or, with --until-stdin-closes, until its parent goes. With
--tls-cert, --tls-key and --tls-port-file it also serves HTTPS on a second
port with that certificate, with the same answers and record.

Every request outside /__control/ is recorded and answered by the first
answer queued for its method and path (the query is ignored when matching);
an answer marked "repeat" stays at the head of its queue. A request with no
queued answer gets a file from --files DIR when the path names one (GET
only), else 404 with an empty body.

Control, as JSON over HTTP on the same port:
  POST   /__control/queue     {"method": "GET", "path": "/api/me",
                               "status": 200, "body": "text",
                               "body_base64": "...", "headers": {...},
                               "delay_ms": 0, "repeat": false}
                              (one answer or a list of them); in place of
                              a body, "fill_bytes": N streams N bytes of
                              "x" with their length, and "endless": true
                              streams them without a length until the
                              client goes
  GET    /__control/requests  the recorded requests, oldest first: method,
                              path, query, tls (true over HTTPS),
                              headers (names lower-cased),
                              body (text, invalid UTF-8 replaced) and
                              body_base64
  DELETE /__control/requests  forgets them; DELETE /__control/queue empties
                              every queue
"""
import argparse
import base64
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, unquote

lock = threading.Lock()
queues = {}    # (method, path) -> [answer, ...]
requests = []  # recorded requests
files_dir = None


def take_answer(method, path):
    with lock:
        queue = queues.get((method, path))
        if not queue:
            return None
        answer = queue[0]
        if not answer.get("repeat"):
            queue.pop(0)
        return answer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, status, data=b"", headers=None):
        self.send_response(status)
        headers = dict(headers or {})
        headers.setdefault("Content-Type", "application/json")
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        self.close_connection = True

    def stream(self, status, total, headers=None):
        """Streams "x" bytes: `total` of them with a Content-Length, or,
        with total None, without one until the client goes."""
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if total is not None:
            self.send_header("Content-Length", str(total))
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"x" * 65536
        sent = 0
        try:
            while total is None or sent < total:
                n = len(chunk) if total is None else min(len(chunk), total - sent)
                self.wfile.write(chunk[:n])
                sent += n
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def control(self, path, data):
        if path == "/__control/queue" and self.command == "POST":
            answers = json.loads(data or b"[]")
            if isinstance(answers, dict):
                answers = [answers]
            with lock:
                for a in answers:
                    key = (a.get("method", "GET").upper(), a["path"])
                    queues.setdefault(key, []).append(a)
            return self.send(204)
        if path == "/__control/queue" and self.command == "DELETE":
            with lock:
                queues.clear()
            return self.send(204)
        if path == "/__control/requests" and self.command == "GET":
            with lock:
                text = json.dumps(requests, ensure_ascii=False).encode()
            return self.send(200, text)
        if path == "/__control/requests" and self.command == "DELETE":
            with lock:
                requests.clear()
            return self.send(204)
        return self.send(404)

    def handle_any(self):
        parts = urlsplit(self.path)
        data = self.body()
        if parts.path.startswith("/__control/"):
            return self.control(parts.path, data)
        with lock:
            requests.append({
                "method": self.command,
                "path": parts.path,
                "query": parts.query,
                "tls": isinstance(self.connection, ssl.SSLSocket),
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": data.decode("utf-8", "replace"),
                "body_base64": base64.b64encode(data).decode(),
            })
        answer = take_answer(self.command, parts.path)
        if answer is not None:
            if answer.get("delay_ms"):
                time.sleep(answer["delay_ms"] / 1000)
            if answer.get("endless") or "fill_bytes" in answer:
                total = None if answer.get("endless") else int(answer["fill_bytes"])
                return self.stream(answer.get("status", 200), total, answer.get("headers"))
            if "body_base64" in answer:
                payload = base64.b64decode(answer["body_base64"])
            else:
                payload = answer.get("body", "").encode()
            return self.send(answer.get("status", 200), payload, answer.get("headers"))
        if files_dir and self.command == "GET":
            name = os.path.normpath(unquote(parts.path)).lstrip("/")
            full = os.path.join(files_dir, name)
            if not name.startswith("..") and os.path.isfile(full):
                with open(full, "rb") as f:
                    return self.send(200, f.read(), {"Content-Type": "application/octet-stream"})
        return self.send(404, b"", {"Content-Type": "text/plain"})

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def write_port(port_file, port):
    tmp = port_file + ".part"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, port_file)


def main():
    global files_dir
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file")
    ap.add_argument("--files")
    ap.add_argument("--until-stdin-closes", action="store_true")
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--tls-port-file")
    args = ap.parse_args()
    files_dir = args.files
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.tls_cert:
        tls = ThreadingHTTPServer((args.host, 0), Handler)
        tls.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        threading.Thread(target=tls.serve_forever, daemon=True).start()
        write_port(args.tls_port_file, tls.server_address[1])
    if args.port_file:
        write_port(args.port_file, port)
    else:
        print(f"port {port}", flush=True)
    if args.until_stdin_closes:
        def watch():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
