#!/usr/bin/env python3
"""Helpers of match_records_test.sh: the scripted match posted to the
program's "/gsi" as the game posts it, and checks of the record files and of
what the stand-in service received.

  post whole [MATCH_ID]   the match from the menu to the post-game
  post short              left at clock 0, ended at clock 100 by the post-game
  post cut-by-next        played to clock 150, then the next match begins
  record FILE [MATCH_ID]  FILE holds the fixture's record (its own start
                          instant, the given match id) and is named for them,
                          pending (".json") or sent (".sent")
  uploads PORT FILE...    the service got one POST "/api/matches" per FILE, in
                          this order, each with the bearer token of $TOKEN, the
                          JSON type and the file's bytes as its body
"""
import base64
import copy
import json
import os
import re
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
MATCH = os.path.join(HERE, "..", "fixtures", "gsi", "match_dire_slot7.json")
GOLDEN = os.path.join(HERE, "..", "fixtures", "records", "match_dire_slot7.record.json")
FIXTURE_ID = "7100000042"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def post(packet):
    body = json.dumps(packet).encode()
    request = urllib.request.Request("http://127.0.0.1:3939/gsi", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        if answer.status != 200:
            fail("/gsi answered %d" % answer.status)


def with_id(packet, match_id):
    if "map" in packet:
        packet["map"]["matchid"] = match_id
    return packet


def post_match(kind, match_id):
    packets = [with_id(p, match_id) for p in json.load(open(MATCH))]
    if kind == "whole":
        chosen = packets
    elif kind == "short":
        end = packets[12]
        end["map"]["clock_time"] = 100
        chosen = packets[:6] + [end]
    elif kind == "cut-by-next":
        chosen = packets[:12] + [with_id(copy.deepcopy(packets[5]), match_id + "1")]
    else:
        fail("no such match: " + kind)
    for p in chosen:
        post(p)


def check_record(path, match_id):
    data = open(path, "rb").read()
    text = data.decode("utf-8")
    started = re.search(r'"started_at":(\d+),', text)
    if not started:
        fail("no started_at in " + path)
    stem = "%s-%s" % (started.group(1), match_id)
    if os.path.basename(path) not in (stem + ".json", stem + ".sent"):
        fail("the file is named %s, not %s.json" % (os.path.basename(path), stem))
    golden = open(GOLDEN, encoding="utf-8").read()
    golden = re.sub(r'"started_at":\d+,', started.group(0), golden, count=1)
    golden = golden.replace('"matchid":"%s"' % FIXTURE_ID, '"matchid":"%s"' % match_id, 1)
    if text != golden:
        fail("%s differs from the golden record:\n%s\n%s" % (path, text, golden))


def check_uploads(port, files):
    with urllib.request.urlopen("http://127.0.0.1:%s/__control/requests" % port, timeout=5) as answer:
        seen = [r for r in json.load(answer) if r["path"] == "/api/matches"]
    if len(seen) != len(files):
        fail("the service got %d uploads, expected %d" % (len(seen), len(files)))
    token = os.environ["TOKEN"]
    for request, path in zip(seen, files):
        if request["method"] != "POST":
            fail("upload by " + request["method"])
        if request["headers"].get("authorization") != "Bearer " + token:
            fail("authorization header: %r" % request["headers"].get("authorization"))
        if request["headers"].get("content-type") != "application/json":
            fail("content type: %r" % request["headers"].get("content-type"))
        if base64.b64decode(request["body_base64"]) != open(path, "rb").read():
            fail("the body is not the bytes of " + path)


def main(argv):
    if len(argv) >= 2 and argv[0] == "post":
        post_match(argv[1], argv[2] if len(argv) > 2 else FIXTURE_ID)
    elif len(argv) >= 2 and argv[0] == "record":
        check_record(argv[1], argv[2] if len(argv) > 2 else FIXTURE_ID)
    elif len(argv) >= 2 and argv[0] == "uploads":
        check_uploads(argv[1], argv[2:])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
