"""The user data of a ".usr" file and of the test unit's data store: their
waypoints, routes and icons as plain values, so that two can be compared item
by item. Numbers are little-endian; a text is a u32 byte count and its bytes;
a position is MLat, MLon (i32 each).

A ".usr" file is a stream: u16 version 2, u16 0; waypoints (u16 count, each
u16 number and a waypoint); routes (u16 count, each name, u16 leg count, u8
reverse and one waypoint a leg); icons (u16 count, each position and u32
symbol); trails (u16 count, each name, u8 visible, u16 point count, u16 size
limit, then sections of a u16 count and its points: position and u8
continuous). A waypoint: position, u32 altitude, name, comment, u32 julian
time, u32 symbol, u16 type.

The unit's data store is a 256 KB record log, each record: marker 0x5A,
type, u16 data length, the data, u16 check word (the complement of the byte
sum of what comes before it); waypoint records (type 0: u16 number, position,
u32 altitude, name, comment, position again, u32 julian time, u32 symbol, u16
type), icon records (1: position, u32 symbol) and route records (2: u16
number, name, u8 reverse, u16 leg count, the legs' waypoint numbers).
"""
import struct

from xsession import Failure

MARKER = 0x5A
TYPES = 10
HEADER, CHECK = 4, 2
WAYPOINT, ICON, ROUTE = 0, 1, 2
MAX_LEGS = 100


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise Failure("user data cut short")
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def text(self):
        n = self.u32()
        if n > 1024:
            raise Failure(f"a user-data text of {n} bytes")
        return self.take(n).decode("latin-1")

    def position(self):
        lat = self.i32()
        return lat, self.i32()

    def count(self, item_bytes):
        n = self.u16()
        if n * item_bytes > len(self.data) - self.at:
            raise Failure(f"a count of {n} beyond the user data's end")
        return n

    def waypoint(self):
        lat, lon = self.position()
        altitude = self.i32()
        name, comment = self.text(), self.text()
        return {"name": name, "comment": comment, "lat": lat, "lon": lon, "altitude": altitude,
                "julian": self.u32(), "symbol": self.u32(), "type": self.u16()}

    def icon(self):
        lat, lon = self.position()
        return {"lat": lat, "lon": lon, "symbol": self.u32()}


def read_usr(path):
    """{"waypoints": [...], "routes": [...], "icons": [...], "trails": n} of a
    ".usr" file; a route's legs are its waypoints."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    if (r.u16(), r.u16()) != (2, 0):
        raise Failure(f"{path} is not a version 2 user-data stream")
    waypoints = []
    for _ in range(r.count(38)):
        r.u16()  # the store's number, which the next store chooses afresh
        waypoints.append(r.waypoint())
    routes = []
    for _ in range(r.count(7)):
        name = r.text()
        legs = r.count(36)
        reverse = r.u8()
        routes.append({"name": name, "reverse": reverse, "legs": [r.waypoint() for _ in range(legs)]})
    icons = [r.icon() for _ in range(r.count(12))]
    trails = r.count(9)
    for _ in range(trails):
        r.text()
        r.u8()
        points = r.u16()
        r.u16()
        while points > 0:
            n = r.count(9)
            if n == 0 or n > points:
                raise Failure(f"a trail section of {n} points where {points} are left")
            r.take(n * 9)
            points -= n
    if r.at != len(r.data):
        raise Failure(f"{path} has {len(r.data) - r.at} bytes after its trails")
    return {"waypoints": waypoints, "routes": routes, "icons": icons, "trails": trails}


def records(data):
    """(type, data) of every whole record of a data-store log, in file order."""
    at = 0
    while at + HEADER + CHECK <= len(data):
        if data[at] != MARKER or data[at + 1] >= TYPES:
            at += 1
            continue
        end = at + HEADER + (data[at + 2] | data[at + 3] << 8)
        if end + CHECK > len(data) or (~sum(data[at:end])) & 0xFFFF != data[end] | data[end + 1] << 8:
            at += 1
            continue
        yield data[at + 1], data[at + HEADER:end]
        at = end + CHECK


def read_store(path):
    """The waypoints (by number), routes and icons of a data-store log in the
    form read_usr gives."""
    with open(path, "rb") as f:
        data = f.read()
    numbered, numbered_routes, icons = {}, [], []
    for kind, body in records(data):
        r = Reader(body)
        if kind == WAYPOINT:
            number = r.u16()
            r.position()  # the second copy of the position is the one kept
            altitude = r.i32()
            name, comment = r.text(), r.text()
            lat, lon = r.position()
            numbered[number] = {"name": name, "comment": comment, "lat": lat, "lon": lon, "altitude": altitude,
                                "julian": r.u32(), "symbol": r.u32(), "type": r.u16()}
        elif kind == ICON:
            icons.append(r.icon())
        elif kind == ROUTE:
            r.u16()
            name = r.text()
            reverse = r.u8()
            legs = r.count(2)
            if legs > MAX_LEGS:
                raise Failure(f"a stored route of {legs} legs")
            numbered_routes.append((name, reverse, [r.u16() for _ in range(legs)]))
        else:
            continue
        if r.at != len(body):
            raise Failure(f"a stored record of type {kind} has {len(body) - r.at} bytes beyond its fields")
    routes = []
    for name, reverse, legs in numbered_routes:
        missing = [n for n in legs if n not in numbered]
        if missing:
            return None  # a route whose waypoints are not all stored yet
        routes.append({"name": name, "reverse": reverse, "legs": [numbered[n] for n in legs]})
    return {"waypoints": [numbered[n] for n in sorted(numbered)], "routes": routes, "icons": icons, "trails": 0}


def unit_name_filter(name):
    """The program's filter of names that come from a unit or a file: only
    printable ASCII (a carriage return becomes a space), each word's first
    letter in upper case and the rest in lower case, except the "st", "rd"
    and "th" of an ordinal after its digits; trimmed."""
    built = ""
    for i, c in enumerate(name):
        if c != "\r" and not " " <= c <= "~":
            continue
        prev = built[-1] if built else " "
        starts_word = not prev.isalpha() and prev not in "`'"
        ordinal = prev.isdigit() and name[i:i + 2].upper() in ("ST", "RD", "TH")
        built += " " if c == "\r" else c.upper() if starts_word and not ordinal else c.lower()
    return built.strip(" ")


# The symbols that the test unit shows.
UNIT_SYMBOLS = 15


def unit_symbol(stored, waypoint=True):
    """A symbol as the file stores it (10000 + the program's number) after a
    trip through the unit: the program sends a symbol that the unit lacks
    (beyond its 15) as symbol 0; for a waypoint, an old code below 10000 is
    first taken as its symbol (or symbol 0)."""
    if waypoint and stored < 10000:
        stored = {94: 10042, 198: 10042, 95: 10043, 199: 10043}.get(stored, 10000)
    return stored if 10000 <= stored < 10000 + UNIT_SYMBOLS else 10000


def expected_after_unit(uploaded):
    """What a trip through the unit makes of uploaded data: names through the
    name filter, symbols into the unit numbering, and the comment, which the
    link does not carry, empty. Everything else comes back as it went."""
    def waypoint(w):
        return dict(w, name=unit_name_filter(w["name"]), symbol=unit_symbol(w["symbol"]), comment="")
    return {
        "waypoints": [waypoint(w) for w in uploaded["waypoints"]],
        "routes": [dict(r, name=unit_name_filter(r["name"]), legs=[waypoint(w) for w in r["legs"]])
                   for r in uploaded["routes"]],
        "icons": [dict(i, symbol=unit_symbol(i["symbol"], waypoint=False)) for i in uploaded["icons"]],
        "trails": uploaded["trails"],
    }


def differences(expected, got):
    """Lines naming each difference; empty when the two are the same."""
    lines = []
    if expected["trails"] != got["trails"]:
        lines.append(f"trails: {expected['trails']} expected, {got['trails']} came back")
    for kind in ("waypoints", "routes", "icons"):
        a, b = expected[kind], got[kind]
        if len(a) != len(b):
            lines.append(f"{kind}: {len(a)} expected, {len(b)} came back")
        for i, (x, y) in enumerate(zip(a, b)):
            if x != y:
                lines.append(f"{kind} {i + 1}: expected {x}, came back {y}")
    return lines
