#!/usr/bin/env python3
"""Posts the match of a client that sees the whole team (a spectator's or a
coach's packet shape) to the program's "/gsi", so that the overlay draws a
row for each ally with the ally's items. A player's own packet goes first:
the program learns from it which slot is the player's.

  team_packets.py TOKEN ALLIES GOLD [SECONDS]
    ALLIES  how many of the four allies are in the packet (0-4)
    GOLD    the player's own gold: the own-numbers card's net worth moves with it
    SECONDS post the packet ten times a second for this long (default: once)
"""
import json
import sys
import time
import urllib.request

TOKEN, ALLIES, GOLD = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
SECONDS = float(sys.argv[4]) if len(sys.argv) > 4 else 0

PEOPLE = [
    ("player0", 0, "76561198000000001", "me", "npc_dota_hero_rubick", 14,
     {"slot0": {"name": "item_blink"}, "slot1": {"name": "item_arcane_boots"}}),
    ("player1", 1, "76561198000000002", "Carry", "npc_dota_hero_juggernaut", 16,
     {"slot0": {"name": "item_power_treads"}, "slot1": {"name": "item_bfury"}, "slot2": {"name": "item_manta"}}),
    ("player2", 2, "76561198000000003", "Mid", "npc_dota_hero_lina", 15,
     {"slot0": {"name": "item_travel_boots"}, "slot1": {"name": "item_blink"}}),
    ("player3", 3, "76561198000000004", "Off", "npc_dota_hero_tidehunter", 13,
     {"slot0": {"name": "item_arcane_boots"}, "slot1": {"name": "item_blink"}, "slot2": {"name": "item_pipe"}}),
    ("player4", 4, "76561198000000005", "Sup", "npc_dota_hero_lion", 11,
     {"slot0": {"name": "item_tranquil_boots"}, "slot1": {"name": "item_ward_observer", "charges": 2}}),
]


def own_packet():
    key, slot, steamid, name, hero_name, level, kit = PEOPLE[0]
    return {
        "auth": {"token": TOKEN},
        "provider": {"name": "Dota 2", "appid": 570, "version": 47, "timestamp": 1765000000},
        "map": {"name": "start", "matchid": "7900009041", "game_time": 390, "clock_time": 300, "daytime": True,
                "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", "paused": False, "win_team": "none"},
        "player": {"steamid": steamid, "name": name, "team_name": "radiant", "player_slot": slot, "gold": GOLD},
        "hero": {"name": hero_name, "level": level, "alive": True},
        "items": kit,
    }


def packet():
    player, hero, items = {"team2": {}}, {"team2": {}}, {"team2": {}}
    for key, slot, steamid, name, hero_name, level, kit in PEOPLE[:ALLIES + 1]:
        gold = GOLD if slot == 0 else 900 + 100 * slot
        player["team2"][key] = {"steamid": steamid, "name": name, "player_slot": slot, "team_name": "radiant",
                                "gold": gold, "net_worth": gold + 4000, "gpm": 500, "xpm": 600,
                                "kills": 3, "deaths": 2, "assists": 7, "last_hits": 90, "denies": 5}
        hero["team2"][key] = {"name": hero_name, "level": level, "alive": True}
        items["team2"][key] = kit
    return {
        "auth": {"token": TOKEN},
        "provider": {"name": "Dota 2", "appid": 570, "version": 47, "timestamp": 1765000000},
        "map": {"name": "start", "matchid": "7900009041", "game_time": 390, "clock_time": 300, "daytime": True,
                "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", "paused": False, "win_team": "none"},
        "player": player, "hero": hero, "items": items,
    }


def post(body):
    request = urllib.request.Request("http://127.0.0.1:3939/gsi", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        return answer.status


try:
    post(json.dumps(own_packet()).encode())
except OSError:
    pass
body = json.dumps(packet()).encode()
end = time.monotonic() + SECONDS
while True:
    try:
        post(body)
    except OSError:
        pass
    if time.monotonic() >= end:
        break
    time.sleep(0.1)
