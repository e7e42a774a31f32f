#!/usr/bin/env python3
"""A rendering client written apart from the engine's own code, with the Python standard
library only: it starts the real Tidewarden on the demo level, joins as player 0 over the
message layer, unpauses, reads the orders of the level's AI script file itself and gives
them to its units, and checks what the world updates show.

    independent_client.py TIDEWARDEN LEVELS/demo.tsc

No unit it is shown stands in action 0 (such a unit would be offered no command). Orders
given, in this order: stop (the order named "Stop"), after which the unit keeps its
cell while others march; move (the order whose command slot has kind 6 and kind bit 6) to an
open cell five cells away; attack (kind bit 7) on an enemy away from the middle of the field,
whose health the automatic shots at the middle leave alone.
"""
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ENGINE = None
ENTRY = None

# Message kinds.
WELCOME, JOIN, JOIN_ACCEPTED, JOIN_ACCEPTED_WITH_TOKEN, ERROR = 1, 3, 5, 6, 255
COMMAND_BATCH, UNPAUSE = 16, 37
WORLD_UPDATES = (65, 66, 67, 68)

SERVER_HEADER = struct.Struct("<IhBI")  # session, total length, kind, parameter
CLIENT_HEADER = struct.Struct("<IhB")   # session, total length, kind
MAX_MESSAGE = 2816


# ------------------------------------------------------------------ files


class Reader:
    """Little-endian fields of a file, in order."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("file ends early at byte %d" % self.at)
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def i8(self):
        return struct.unpack("<b", self.take(1))[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def i16(self):
        return struct.unpack("<h", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def text8(self):
        return self.take(self.u8())


def read_entry_file(path):
    """The entry file: magic "CTSC", a u32, then six slots of name and three check values."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    if r.take(5) != b"CTSC\0":
        raise ValueError("not an entry file")
    r.u32()
    slots = []
    for _ in range(6):
        name = r.text8()
        checks = (r.u32(), r.u32(), r.u32())
        slots.append((name, checks))
    return slots


def files_description(path, slots):
    """The 1864-byte block a Join carries: the path, six names, three arrays of six checks."""
    def field(text):
        return text[:255].ljust(256, b"\0")
    block = field(path.encode())
    for name, _ in slots:
        block += field(name)
    for k in range(3):
        for _, checks in slots:
            block += struct.pack("<I", checks[k])
    assert len(block) == 1864
    return block


def read_orders(path):
    """The AI script file: per object type its 64 command definitions and 48 slots."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    r.take(5)
    r.u32()
    r.u32()
    scripts = [r.text8() for _ in range(r.u16())]
    types = {}
    for _ in range(r.u16()):
        t = r.u16()
        definitions = []
        for _ in range(64):
            d = {"button": r.u32()}
            d["name"] = r.take(32).split(b"\0")[0].decode("latin-1")
            d["label"] = r.text8()
            d["values"] = [r.u16() for _ in range(8)]
            d["level"] = r.u8()
            d["slot link"] = r.i8()
            d["target mode"] = r.u8()
            definitions.append(d)
        slots = []
        for _ in range(48):
            s = {"definition": r.u8()}
            s["conditions"] = [(r.i16(), r.i16(), r.i32()) for _ in range(r.u32())]
            s["kind"] = r.u8()
            s["parameter"] = r.u32()
            s["kind bit"] = r.u8()
            s["hot key"] = r.text8()
            s["flags"] = r.u8()
            s["delay"] = r.u16()
            s["travel cost"] = r.u16()
            s["sound"] = r.u16()
            slots.append(s)
        types[t] = (definitions, slots)
    if r.at != len(r.data):
        raise ValueError("%d bytes after the command blocks" % (len(r.data) - r.at))
    return scripts, types


# ------------------------------------------------------------------ the world as sent


class Unit:
    def __init__(self, number):
        self.number = number
        self.visible = False
        self.x = self.y = self.layer = 0
        self.owner = 15
        self.cls = 0
        self.hp = None
        self.objective = None
        self.action = None


def unit_from_words(unit, words):
    """Words 2 to 9 (or 15) of a unit's transformed version."""
    w2, w3, w4, w5, w6 = words[0], words[1], words[2], words[3], words[4]
    unit.visible = True
    unit.action = w2 & 63
    unit.objective = (w2 >> 26) & 63
    unit.cls = w3 & 0xFFF
    unit.owner = (w3 >> 28) & 15
    unit.x = w4 & 0xFFF
    unit.y = (w4 >> 12) & 0xFFF
    unit.layer = (w4 >> 24) & 31
    unit.hp = w6 & 0xFFFF


class Client:
    def __init__(self, port, description, name=b"independent"):
        self.session = 0
        self.units = {}
        self.tick = 0          # the view's tick of the last world update
        self.rates = []        # time rates received
        self.sock = None
        deadline = time.time() + 20
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.setblocking(False)
        self.buffer = b""
        kind, payload, _ = self.expect(lambda k: k in (WELCOME, ERROR), 10)
        if kind == ERROR:
            raise RuntimeError("refused: %r" % payload)
        self.session = struct.unpack("<I", payload[:4])[0]
        join = struct.pack("<III", 1, 0, 0) + name.ljust(64, b"\0")[:63] + b"\0" + description + b"\0" * 112
        self.send(JOIN, join)
        kind, payload, _ = self.expect(lambda k: k in (JOIN_ACCEPTED, JOIN_ACCEPTED_WITH_TOKEN, ERROR), 10)
        if kind == ERROR:
            raise RuntimeError("join refused: %r" % payload)

    def close(self):
        if self.sock is not None:
            self.sock.close()

    def send(self, kind, payload):
        data = CLIENT_HEADER.pack(self.session, CLIENT_HEADER.size + len(payload), kind) + payload
        self.sock.setblocking(True)
        self.sock.sendall(data)
        self.sock.setblocking(False)

    def send_orders(self, items):
        self.send(COMMAND_BATCH, bytes([len(items)]) + b"".join(items))

    def messages(self, seconds):
        """Every message that arrives within `seconds`, as (kind, payload, parameter)."""
        deadline = time.time() + seconds
        while True:
            while len(self.buffer) >= SERVER_HEADER.size:
                session, total, kind, parameter = SERVER_HEADER.unpack_from(self.buffer)
                total = min(max(total, SERVER_HEADER.size), MAX_MESSAGE)
                if len(self.buffer) < total:
                    break
                payload = self.buffer[SERVER_HEADER.size:total]
                self.buffer = self.buffer[total:]
                if self.session and session != self.session:
                    continue
                self.take(kind, payload, parameter)
                yield kind, payload, parameter
            left = deadline - time.time()
            if left <= 0:
                return
            ready, _, _ = select.select([self.sock], [], [], min(left, 0.2))
            if ready:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("the engine closed the connection")
                self.buffer += chunk

    def expect(self, wanted, seconds):
        for kind, payload, parameter in self.messages(seconds):
            if wanted(kind):
                return kind, payload, parameter
        raise AssertionError("no awaited message within %s s" % seconds)

    def run_until(self, done, seconds):
        """Reads messages until done() holds; False when the time runs out first."""
        if done():
            return True
        for _ in self.messages(seconds):
            if done():
                return True
        return done()

    def take(self, kind, payload, parameter):
        if kind == 72 and len(payload) == 4:
            self.rates.append(struct.unpack("<f", payload)[0])
        if kind not in WORLD_UPDATES or not payload:
            return
        self.tick = parameter
        at = 1
        lengths = {0: 1, 1: 22, 2: 33, 3: 63, 4: 39, 5: 21}
        for _ in range(payload[0]):
            sub = payload[at]
            length = lengths[sub]
            item = payload[at:at + length]
            if sub in (3, 4):
                count = 14 if sub == 3 else 8
                words = struct.unpack_from("<%dI" % count, item, 7)
                number = words[3] & 0xFFFF
                kind_read = (words[3] >> 16) & 0x7FFF
                if kind_read >= 61 or number == 0:
                    self.units.pop(number, None)
                else:
                    unit_from_words(self.units.setdefault(number, Unit(number)), words)
            elif sub == 5:
                e1, e2, e3 = struct.unpack_from("<3I", item, 1)
                number = (e2 >> 12) & 0xFFFF
                unit = self.units.setdefault(number, Unit(number))
                unit.visible = False
                unit.owner = (e1 >> 28) & 15
                unit.cls = e2 & 0xFFF
                unit.x = e3 & 0xFFF
                unit.y = (e3 >> 12) & 0xFFF
            at += length

    def own(self):
        return [u for u in self.units.values() if u.owner == 0 and u.visible and u.layer != 31]

    def enemies(self):
        return [u for u in self.units.values() if u.owner == 1 and u.visible and u.layer != 31 and u.hp]


def unit_command(number, order, value=None):
    """Command items 2 (with a value) and 3 (without)."""
    if value is None:
        return struct.pack("<BHB", 3, number, order)
    return struct.pack("<BHBI", 2, number, order, value)


def packed(x, y, layer=0):
    return x | (y << 12) | (layer << 24)


# ------------------------------------------------------------------ the test


class IndependentClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="independent-client-")
        home = cls.home
        for folder in ("Documents/Vorlen/profiles", "Documents/Vorlen/replays", "work/Vorlen_LocalUserData/profiles"):
            os.makedirs(os.path.join(home, folder), exist_ok=True)
        # Without fog of war every unit is in sight, so an enemy far away can be attacked.
        with open(os.path.join(home, "Documents/Vorlen/configuration.ini"), "w") as ini:
            ini.write("EnableFogOfWar=0\n")
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        env = dict(os.environ)
        env.pop("XDG_CONFIG_HOME", None)
        env["HOME"] = home
        env["XDG_DOCUMENTS_DIR"] = os.path.join(home, "Documents")
        cls.log = open(os.path.join(home, "engine-output.txt"), "wb")
        # "path" mask engine-port client-port campaign level "profile"; client port 0: no link.
        arguments = ['"%s"' % ENTRY, "1", str(port), "0", "-1", "-1", '"default"']
        cls.engine = subprocess.Popen([ENGINE] + arguments, cwd=os.path.join(home, "work"), env=env,
                                      stdin=subprocess.DEVNULL, stdout=cls.log, stderr=subprocess.STDOUT)
        cls.client = None
        try:
            folder = os.path.dirname(ENTRY)
            slots = read_entry_file(ENTRY)
            cls.scripts, cls.orders = read_orders(os.path.join(folder, slots[4][0].decode()))
            cls.client = Client(port, files_description(ENTRY, slots))
            cls.client.send(UNPAUSE, b"")
            # The first full update shows both sides.
            ok = cls.client.run_until(lambda: cls.client.own() and cls.client.enemies(), 20)
            assert ok, "no units of both sides in the world updates"
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.client is not None:
            cls.client.close()
        if cls.engine.poll() is None:
            cls.engine.kill()
        cls.engine.wait(timeout=10)
        cls.log.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def order(self, unit, test):
        """The order code of the unit's type whose definition or slot passes `test`."""
        definitions, slots = self.orders[unit.cls]
        for s in slots:
            if s["definition"] != 0xFF and test(definitions[s["definition"]], s):
                return s["definition"]
        self.fail("the type of unit %d offers no such order" % unit.number)

    def occupied(self, x, y, but):
        # Walkers take two cells each way: a unit counts for its cell and the next ones.
        return any(u is not but and u.x <= x <= u.x + 1 and u.y <= y <= u.y + 1 for u in self.client.units.values())

    def test_2_move_reaches_an_open_cell_five_cells_away(self):
        c = self.client
        xs = [u.x for u in c.units.values()]
        ys = [u.y for u in c.units.values()]
        choice = None
        for unit in sorted(c.own(), key=lambda u: u.number):
            for dx, dy in ((5, 0), (0, 5), (0, -5), (-5, 0)):
                tx, ty = unit.x + dx, unit.y + dy
                if not (min(xs) <= tx <= max(xs) and min(ys) <= ty <= max(ys)):
                    continue
                path = [(unit.x + dx * k // 5, unit.y + dy * k // 5) for k in range(1, 6)]
                if not any(self.occupied(px, py, unit) for px, py in path):
                    choice = (unit, tx, ty)
                    break
            if choice:
                break
        self.assertIsNotNone(choice, "no own unit has an open cell five cells away")
        unit, tx, ty = choice
        move = self.order(unit, lambda d, s: s["kind"] == 6 and s["kind bit"] == 6)
        c.send_orders([unit_command(unit.number, move, packed(tx, ty))])
        reached = c.run_until(lambda: (unit.x, unit.y) == (tx, ty), 30)
        self.assertTrue(reached, "unit %d at (%d, %d), not at (%d, %d)" % (unit.number, unit.x, unit.y, tx, ty))

    def test_3_attack_lowers_the_enemys_health(self):
        c = self.client
        # An enemy far from the middle row, whose health the automatic shots leave alone.
        enemies = [e for e in c.enemies() if e.cls in self.orders]
        self.assertTrue(enemies)
        enemy = max(enemies, key=lambda e: (abs(e.y - 16), e.number))
        start = enemy.hp
        attacker = min(c.own(), key=lambda u: abs(u.x - enemy.x) + abs(u.y - enemy.y))
        attack = self.order(attacker, lambda d, s: s["kind bit"] == 7 and d["target mode"] == 3)
        # A click on a unit sends its number with the level bits set.
        c.send_orders([unit_command(attacker.number, attack, enemy.number | (31 << 24))])
        hit = c.run_until(lambda: enemy.hp is not None and enemy.hp < start, 45)
        self.assertTrue(hit, "unit %d's health stayed %s" % (enemy.number, enemy.hp))

    def test_0_no_unit_is_left_in_action_0(self):
        # A unit in action 0 is offered no command; every unit shown acts or has finished.
        c = self.client
        start = c.tick
        standing = set()

        def look():
            standing.update(u.number for u in c.units.values() if u.visible and u.action == 0)
            return c.tick >= start + 20
        self.assertTrue(c.run_until(look, 10), "fewer than 20 ticks went by")
        self.assertEqual(standing, set())

    def test_1_stop_keeps_the_cell_while_others_march(self):
        c = self.client
        unit = max(c.own(), key=lambda u: u.number)
        stop = self.order(unit, lambda d, s: d["name"] == "Stop")
        c.send_orders([unit_command(unit.number, stop)])
        self.assertTrue(c.run_until(lambda: unit.objective == stop, 10), "the stop never reached the unit")
        cell = (unit.x, unit.y)
        others = {u.number: (u.x, u.y) for u in c.units.values() if u is not unit and u.visible}
        start = c.tick
        self.assertTrue(c.run_until(lambda: c.tick >= start + 50, 30), "fewer than 50 ticks went by")
        self.assertEqual((unit.x, unit.y), cell)
        moved = [n for n, at in others.items() if n in c.units and (c.units[n].x, c.units[n].y) != at]
        self.assertTrue(moved, "nobody marched meanwhile")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: independent_client.py TIDEWARDEN LEVELS/demo.tsc")
    ENGINE = os.path.abspath(sys.argv[1])
    ENTRY = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
