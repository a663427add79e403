#!/usr/bin/env python3
"""Replays real GSI packets to a receiver at a fixed rate, each on a new
connection as the game sends them, for a fixed time, in a loop over the
packets given. The match clock of each packet moves on with the replay's
time, as it does in a running match (a packet's clock counts whole seconds).
Usage: replay.py PORT RATE SECONDS TOKEN PACKET.json...
Prints how many were sent and how many were answered 200."""
import http.client
import json
import sys
import time

port, rate, seconds, token = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
packets = []
for path in sys.argv[5:]:
    with open(path, encoding="utf-8") as f:
        packet = json.load(f)
    packet["auth"] = {"token": token}
    packets.append(packet)


start_clocks = [{k: v for k, v in p.get("map", {}).items() if k in ("clock_time", "game_time") and isinstance(v, int)}
                if isinstance(p.get("map"), dict) else {} for p in packets]


def body(n):
    packet = packets[n % len(packets)]
    for key, start in start_clocks[n % len(packets)].items():
        packet["map"][key] = start + int(n / rate)
    # The game indents its packets with tabs.
    return json.dumps(packet, indent="\t", ensure_ascii=False).encode()


sent = ok = 0
start = time.monotonic()
while True:
    due = start + sent / rate
    if due - start >= seconds:
        break
    pause = due - time.monotonic()
    if pause > 0:
        time.sleep(pause)
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        conn.request("POST", "/gsi", body(sent),
                     {"Content-Type": "application/json", "Connection": "close"})
        if conn.getresponse().status == 200:
            ok += 1
    except OSError:
        pass
    finally:
        conn.close()
    sent += 1
print(f"REPLAY sent={sent} ok={ok}")
