"""Clients that load the program's local server, for tests/desktop/local_server_load_test.sh.

  slow COUNT INTERVAL SECONDS   COUNT connections that each send one byte of an
                                endless header every INTERVAL seconds; a
                                connection the server closes is opened again.
                                Prints the connections held, once a second.
  streams COUNT SECONDS         COUNT event streams (GET /events), each read as
                                it comes; a stream the server closes is opened
                                again. Prints the streams held and how many of
                                them had their first event, once a second.
  game RATE SECONDS             game packets (one per connection, RATE a second);
                                prints one line: sent, answered, the slowest
                                answer, the failures, the median and the 99th
                                percentile answer times.
  bursts ROUNDS COUNT MIB       ROUNDS bursts of COUNT concurrent POSTs of MIB MiB
                                to /gsi with a wrong token; prints the statuses.
The server's port is 3939 unless SKRYER_PORT says another.
"""
import errno
import json
import os
import resource
import selectors
import socket
import sys
import threading
import time

PORT = int(os.environ.get("SKRYER_PORT", "3939"))
TOKEN = "skryer-gsi-7f3c9a21"


def slow(count, interval, seconds):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
    sel = selectors.DefaultSelector()
    held = {}  # socket -> time of its next byte
    opened = 0

    def open_one():
        nonlocal opened
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", PORT))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return
        held[s] = 0  # the head's start goes first
        sel.register(s, selectors.EVENT_READ)
        opened += 1

    def drop(s):
        sel.unregister(s)
        held.pop(s, None)
        s.close()

    end = time.time() + seconds
    next_report = time.time()
    while time.time() < end:
        while len(held) < count:
            open_one()
        now = time.time()
        for s, due in list(held.items()):
            if due > now:
                continue
            data = b"GET /state HTTP/1.1\r\nX-Slow: " if due == 0 else b"a"
            try:
                s.send(data)
                held[s] = now + interval
            except OSError as e:
                # Still connecting: the byte goes on a later turn.
                if e.errno not in (errno.EAGAIN, errno.ENOTCONN):
                    drop(s)
        for key, _ in sel.select(timeout=0.05):
            s = key.fileobj
            try:
                if s.recv(4096):
                    continue
            except BlockingIOError:
                continue
            except OSError:
                pass
            drop(s)
        if now >= next_report:
            print(f"held {len(held)} opened {opened}", flush=True)
            next_report = now + 1


def streams(count, seconds):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
    sel = selectors.DefaultSelector()
    held = {}  # socket -> bytes read so far, up to the first event
    opened = 0

    def open_one():
        nonlocal opened
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", PORT))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return False
        held[s] = None  # the request is not sent yet
        sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE)
        opened += 1
        return True

    def drop(s):
        sel.unregister(s)
        held.pop(s, None)
        s.close()

    end = time.time() + seconds
    next_report = time.time()
    while time.time() < end:
        while len(held) < count and open_one():
            pass
        for key, events in sel.select(timeout=0.05):
            s = key.fileobj
            if held.get(s, b"") is None and events & selectors.EVENT_WRITE:
                try:
                    s.send(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: text/event-stream\r\n\r\n" % PORT)
                    held[s] = b""
                    sel.modify(s, selectors.EVENT_READ)
                except BlockingIOError:
                    pass
                except OSError:
                    drop(s)
                continue
            if not events & selectors.EVENT_READ:
                continue
            try:
                chunk = s.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""
            if not chunk:
                drop(s)
            elif held[s] is not True:
                got = held[s] + chunk
                held[s] = True if b"data: " in got else got[-8:]
        now = time.time()
        if now >= next_report:
            with_event = sum(1 for v in held.values() if v is True)
            print(f"held {len(held)} with-event {with_event} opened {opened}", flush=True)
            next_report = now + 1


def packet(i):
    return json.dumps({"provider": {"name": "Dota 2", "appid": 570, "version": 47, "timestamp": i},
                       "map": {"game_time": i, "clock_time": i},
                       "auth": {"token": TOKEN}}).encode()


def post(body, timeout):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    try:
        s.sendall(b"POST /gsi HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n" % (PORT, len(body)) + body)
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
        return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else 0
    finally:
        s.close()


def game(rate, seconds):
    sent = answered = 0
    slowest = 0.0
    times = []
    failures = {}
    end = time.time() + seconds
    while time.time() < end:
        started = time.time()
        sent += 1
        try:
            status = post(packet(sent), 5)
            failure = None if status == 200 else f"status-{status}"
        except OSError as e:
            failure = type(e).__name__
        if failure:
            failures[failure] = failures.get(failure, 0) + 1
        else:
            answered += 1
            slowest = max(slowest, time.time() - started)
            times.append(time.time() - started)
        time.sleep(max(0.0, 1 / rate - (time.time() - started)))
    failed = " ".join(f"{k}:{v}" for k, v in sorted(failures.items()))
    times.sort()
    p50 = times[len(times) // 2] if times else 0.0
    p99 = times[min(len(times) - 1, (len(times) * 99) // 100)] if times else 0.0
    print(f"sent {sent} answered {answered} slowest {slowest:.3f} failed {failed or 'none'} "
          f"p50 {p50:.3f} p99 {p99:.3f}", flush=True)


def bursts(rounds, count, mib):
    body = json.dumps({"auth": {"token": "not-the-token-000000"}, "pad": "x" * (mib * 1048576 - 64)}).encode()
    statuses = {}
    lock = threading.Lock()

    def one():
        try:
            status = post(body, 60)
        except OSError:
            status = 0
        with lock:
            statuses[status] = statuses.get(status, 0) + 1

    for _ in range(rounds):
        threads = [threading.Thread(target=one) for _ in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    print(" ".join(f"{k}:{v}" for k, v in sorted(statuses.items())), flush=True)


if __name__ == "__main__":
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "slow":
        slow(int(args[0]), float(args[1]), float(args[2]))
    elif mode == "streams":
        streams(int(args[0]), float(args[1]))
    elif mode == "game":
        game(float(args[0]), float(args[1]))
    elif mode == "bursts":
        bursts(int(args[0]), int(args[1]), int(args[2]))
