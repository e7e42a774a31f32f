#!/usr/bin/env python3
"""A stand-in for the game-list service, for tests and LAN games (standard library only).

Listens on 127.0.0.1 (or --bind) and answers the client's GET requests on
/vorlen_games.php: the two login steps, game registration and updates, the game list,
joins and game ends. Users are given as --user name:password. The first line printed is
the port it listens on. Registered games list the address their registration came from.
A game whose host neither registered nor updated it for --expiry seconds (the client's
keep-alive comes every 238 s) is dropped: a host that ended without ending its game, killed
or cut off, does not stay listed.
"""
import argparse
import hashlib
import os
import socketserver
import sys
import threading
import time
import urllib.parse

ALPHABET = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
FIXED = "00000000010000000002000006"
LOGIN_DIGITS = "00012050000000001000000000200024"


def encode64(data):
    out, i, count = [], 0, len(data)
    while i < count:
        value = data[i]
        i += 1
        out.append(ALPHABET[value & 0x3F])
        if i < count:
            value |= data[i] << 8
        out.append(ALPHABET[(value >> 6) & 0x3F])
        if i >= count:
            break
        i += 1
        if i < count:
            value |= data[i] << 16
        out.append(ALPHABET[(value >> 12) & 0x3F])
        if i >= count:
            break
        i += 1
        out.append(ALPHABET[(value >> 18) & 0x3F])
    return "".join(out)


def crypt(password, setting):
    if not setting.startswith("$H$") or len(setting) < 12:
        return "*"
    count = ALPHABET.find(setting[3])
    if count < 7 or count > 30:
        return "*"
    salt = setting[4:12].encode("latin-1")
    pw = password.encode("latin-1")
    h = hashlib.md5(salt + pw).digest()
    for _ in range(1 << count):
        h = hashlib.md5(h + pw).digest()
    return setting[:12] + encode64(h)


class State:
    def __init__(self, users, rounds, expiry=300.0, clock=time.monotonic):
        self.users = users
        self.rounds = rounds
        self.expiry = expiry
        self.clock = clock
        self.sessions = {}  # session -> user
        self.games = {}  # id -> dict
        self.next_id = 1
        self.lock = threading.Lock()
        self.log = []


def session_of(record, code):
    """The session text of an "OxO04O" record with this code, or None."""
    body = record[128:]
    at = body.find(FIXED + code)
    return body[:at] if at >= 0 else None


def handle(state, query, peer):
    q = urllib.parse.parse_qs(query, keep_blank_values=True)
    get = lambda key: q.get(key, [""])[0]
    record = get("OxO04O")
    with state.lock:
        if "OxO02O" in q and not record:
            user = get("OxO02O")
            if user not in state.users:
                return "ERROR 101"
            session = os.urandom(8).hex()
            setting = "$H$" + ALPHABET[state.rounds] + os.urandom(6).hex()[:8]
            state.sessions[session] = (user, setting, False)
            return session + "\\" + setting
        if "OxO02O" in q:
            session = session_of(record, "3c4109")
            if session not in state.sessions:
                return "ERROR 1"
            user, setting, _ = state.sessions[session]
            h = crypt(state.users.get(get("OxO02O"), ""), setting)
            rest = record[128 + len(session) + len(FIXED) + 6:]
            d1 = hashlib.sha512(h.encode("latin-1")).hexdigest()
            d2 = hashlib.sha512((h + session).encode("latin-1")).hexdigest()
            if user != get("OxO02O") or record[:128] != d1 or rest != LOGIN_DIGITS + d2 + "1":
                return "ERROR 101"
            state.sessions[session] = (user, setting, True)
            return "OK\\Welcome, " + get("OxO02a")
        for code in ("bb3171", "76ba5e", "232e22", "18abdd", "57b2cf", "2f9d01", "2a870b"):
            session = session_of(record, code)
            if session is not None:
                break
        else:
            return "ERROR 2"
        state.log.append(code)
        if code == "bb3171":
            tail = record[128 + len(session) + len(FIXED) + 6:]
            game_port, seats = int(tail[0:5]), int(tail[5:7])
            query_port = int(tail[27:32])
            host = tail[32:-1]
            gid = "g%d" % state.next_id
            state.next_id += 1
            state.games[gid] = dict(id=gid, players=1, seats=seats, scenario=get("OxO181"), address=peer,
                                    name=get("OxO39O"), private=get("OxO21O"), port=game_port,
                                    query=query_port, host=host, running=0, seen=state.clock())
            return gid
        if code in ("18abdd", "57b2cf") and get("Ox910O") in state.games:
            state.games[get("Ox910O")]["seen"] = state.clock()
        if code == "76ba5e":
            now = state.clock()
            for gid in [gid for gid, g in state.games.items() if now - g["seen"] > state.expiry]:
                del state.games[gid]
            lines = []
            for g in state.games.values():
                lines.append("\\".join(str(x) for x in (
                    g["id"], g["players"], g["seats"], g["scenario"], g["address"], g["name"], g["private"],
                    g["port"], g["query"], g["host"], g["running"], "", "")))
            return "\n".join(lines) + ("\n" if lines else "")
        if code == "18abdd":
            g = state.games.get(get("Ox910O"))
            if g:
                tail = record[-3:]
                g["players"], g["running"] = int(tail[:2]), int(tail[2])
            return "OK"
        if code == "2a870b":
            state.games.pop(get("Ox910O"), None)
            return "OK"
        return "OK"


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        data = b""
        while b"\n\n" not in data and len(data) < 65536:
            piece = self.request.recv(4096)
            if not piece:
                return
            data += piece
        line = data.split(b"\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        if len(parts) != 3 or parts[0] != "GET" or not parts[1].startswith("/vorlen_games.php?"):
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        body = handle(self.server.state, parts[1].split("?", 1)[1], self.client_address[0]).encode("latin-1")
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body)
                         + body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", action="append", default=[], help="name:password")
    parser.add_argument("--port-file", help="also write the port to this file (written whole, then renamed)")
    parser.add_argument("--rounds", type=int, default=8, help="log2 of the login hash's rounds (7..30)")
    parser.add_argument("--expiry", type=float, default=300.0,
                        help="seconds a game stays listed after its last registration or update")
    parser.add_argument("--clock-file", help="read the time in seconds from this file instead of the clock (tests)")
    args = parser.parse_args()
    users = dict(u.split(":", 1) for u in args.user)
    server = Server((args.bind, args.port), Handler)
    clock = time.monotonic
    if args.clock_file:
        def clock():
            with open(args.clock_file) as f:
                return float(f.read())
    server.state = State(users, args.rounds, args.expiry, clock)
    print(server.server_address[1], flush=True)
    if args.port_file:
        with open(args.port_file + ".part", "w") as f:
            f.write("%d\n" % server.server_address[1])
        os.rename(args.port_file + ".part", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
