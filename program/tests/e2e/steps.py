"""The steps of a user's session with ktv6, in order; each ends with a
screenshot in the output folder."""
import filecmp
import glob
import os
import re
import shutil
import signal
import subprocess
import time

import usr_records
from xsession import Failure, wait_for, wait_until_managing

# The Communications menu by its key (which the hidden Color menu shares).
COMMUNICATIONS = ("alt+c",)
QUESTION = "^KTV 6$"  # message boxes without a title of their own
SELECTED = bytes.fromhex("308cc6")  # a selected list entry (the colour of a highlighted menu item too)

# Points of the map picture as fractions of its width and height.
COAST = (0.21, 0.30)  # the east coast of North America on the first view
WAYPOINTS = [(0.40, 0.45), (0.50, 0.38), (0.56, 0.55)]  # inside the border, once zoomed in
ROUTE = [(0.70, 0.30), (0.78, 0.45), (0.72, 0.60)]
ICON = (0.85, 0.75)
WAYPOINT_NAMES = ["Wpt 001", "Wpt 002", "Wpt 003", "Wpt 004", "Wpt 005", "Wpt 006"]  # as dropped


def tool(*args):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stdout}{result.stderr}")
    return result.stdout


# ---- 1. The master map appears; zoom in on a coast; it redraws.
def master_map(run):
    run.start_program("first")
    screen = run.screen
    run.map_box = wait_for(run.find_map_box, 90, "the master map")
    run.map_pixels = run.map_at_rest(timeout=90)
    screen.shot("master-map", run.main)
    # A click in centre mode centres the map there: a coast; then zoom in.
    screen.click(run.main, *run.map_point(*COAST))
    for _ in range(3):
        before = run.map_pixels
        run.menu("ctrl+i")  # View, Zoom In
        run.map_pixels = run.map_at_rest(timeout=90, differs_from=before)
    screen.shot("coast-zoomed-in", run.main)


# ---- 1b. A town under the mouse is named with its place in the tool tip.
def city_tool_tip(run):
    screen = run.screen
    x, y, w, h = run.map_region()
    data = screen.pixels(region=(x, y, w, h))
    towns = []
    for row in range(20, h - 40):
        for col in range(20, w - 20):
            i = (row * w + col) * 3
            r, g, b = data[i], data[i + 1], data[i + 2]
            if 0x70 <= r <= 0x90 and g < 0x20 and b < 0x20:
                towns.append((abs(col - w / 2) + abs(row - h / 2), col, row))
    if not towns:
        raise Failure("the map shows no town to point at")
    _, col, row = min(towns)
    before = screen.pixels(region=(x, y, w, h))
    screen.move(run.main, run.map_box[0] + col, run.map_box[1] + row)
    screen.wait_settled((x, y, w, h), timeout=15, differs_from=before)
    screen.shot("city-tool-tip", run.main)
    # Away from the map again, so that the tip goes.
    screen.move(run.main, 5, 5)


# ---- 1c. The control's own About box and property page, from the Help menu;
# each closes with its default button.
def control_dialogs(run):
    screen = run.screen
    for keys, title, shot in ((("alt+h", "q"), "^About Quillane Control$", "control-about-box"),
                              (("alt+h", "r"), "^General$", "control-property-page")):
        run.menu(*keys)
        window = run.dialog(title, timeout=30)
        screen.shot(shot, window)
        screen.keys(window, "Return")
        wait_for(lambda: window not in run.dialogs(title), 15, f"the window {title!r} to close")


# ---- 2. A closed border drawn with the mouse; estimate; build; save.
def custom_map(run):
    screen = run.screen
    run.menu("alt+t", "b")  # Tools, Create Map Borders
    before = screen.pixels(region=run.map_region())
    screen.drag(run.main, run.map_point(0.30, 0.30), run.map_point(0.62, 0.66))
    run.map_at_rest(timeout=30, differs_from=before)
    border_shot = screen.shot("border", run.main)
    if run.args.readme_picture:
        shutil.copy(border_shot, run.args.readme_picture)
    run.menu("alt+t", "e")  # Estimate Custom Map Size
    run.answer("Estimated map size", shot="estimate")
    # Create Custom Map File: the second "M" of the Tools menu (a letter
    # that several items share moves to the next of them after the current).
    run.menu("alt+t", "Home", "m", "Return")
    # A very large high-detail map is asked about first.
    window = wait_for(lambda: (run.dialogs("File Information") or run.dialogs(QUESTION) or [None])[0], 120,
                      "the size of the built map")
    if window in run.dialogs(QUESTION):
        screen.shot("build-question")
        screen.keys(window, "alt+y")
    run.answer("File Information", shot="built")
    run.qcm = os.path.join(run.files, "custom.qcm")
    run.save_as(run.qcm)
    # The control then draws the built custom map.
    run.map_pixels = run.map_at_rest(timeout=60)
    screen.shot("custom-map-saved", run.main)


# ---- 3. The unit links in; its card; upload; the card checked.
def unit_command(run):
    """The test unit's command line with its card, and its environment: the
    program's, as when both are started from one shell (the unit keeps what a
    machine keeps in its runtime folder, its port lock among it, in its own
    folder)."""
    argv = [run.args.test_unit, "--folder", os.path.join(run.work, "unit"), "--card", run.card]
    unit_env = dict(os.environ, XDG_RUNTIME_DIR=run.program_env()["XDG_RUNTIME_DIR"])
    return argv, unit_env


def unit_link(run):
    screen = run.screen
    before = screen.pixels(region=run.window_region())
    argv, unit_env = unit_command(run)
    if run.args.link == "tcp":
        argv += ["--connect", str(run.port)]
        run.unit = run.start(argv, "test-unit", stdin=subprocess.PIPE, text=True, env=unit_env)
    else:
        # The serial cable: a pseudo-terminal pair, one end the program's COM1.
        program_end = run.program_env()["QP_COM1"]
        unit_end = os.path.join(run.work, "com-unit")
        run.start(["socat", f"pty,rawer,echo=0,link={program_end}", f"pty,rawer,echo=0,link={unit_end}"], "socat")
        wait_for(lambda: os.path.exists(program_end) and os.path.exists(unit_end), 30, "the pseudo-terminal pair")
        run.unit = run.start(argv + ["--serial", unit_end], "test-unit", stdin=subprocess.PIPE, text=True,
                             env=unit_env)
        run.menu(*COMMUNICATIONS, "c")  # Communications, Connect to Unit
    # The card panel comes in with the unit's card chosen.
    wait_for(lambda: run.find_colour(SELECTED, (0, 0.5, 0.3, 0.5)), 90, "the unit's card in the card list")
    screen.wait_settled(run.window_region(), timeout=90, differs_from=before, quiet=1.0)
    screen.shot("unit-linked", run.main)


def format_card(run):
    screen = run.screen
    # The card's entry in the left pane.
    entry = wait_for(lambda: run.find_colour(SELECTED, (0, 0.5, 0.3, 0.5)), 30, "the card in the card list")
    screen.click(run.main, *entry)
    run.menu(*COMMUNICATIONS, "f")  # Communications, Format Card
    run.answer("^Warning$", key="alt+y", shot="format-question")
    wait_for(lambda: fsck_card(run.card), 60, "a FAT file system on the card")
    screen.wait_settled(run.window_region(), timeout=30)
    screen.shot("card-formatted", run.main)


def volume_offset(card):
    """Where the card's FAT volume starts: its first partition."""
    with open(card, "rb") as f:
        f.seek(446 + 8)
        return int.from_bytes(f.read(4), "little") * 512


def fsck_card(card):
    """fsck.fat -n over the card's volume (copied out: it takes no offset);
    its output, or None when it finds faults."""
    volume = card + ".volume"
    with open(card, "rb") as f, open(volume, "wb") as out:
        f.seek(volume_offset(card))
        shutil.copyfileobj(f, out)
    try:
        result = subprocess.run(["fsck.fat", "-n", volume], capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None
    finally:
        os.remove(volume)


def mtools_image(card):
    return f"{card}@@{volume_offset(card)}"


def upload_map(run):
    """The built map written to the chosen card in 512-byte packets; then the
    card is read with the FAT tools: clean, the file listed, the same bytes."""
    screen = run.screen
    run.menu(*COMMUNICATIONS, "m")  # Communications, Upload Map
    # The card file is named after the map being built (the border document,
    # here still "Untitled"), so whichever map file the card holds is read.
    copy = os.path.join(run.work, "from-card.qcm")

    def on_card():
        listing = subprocess.run(["mdir", "-b", "-i", mtools_image(run.card), "::"],
                                 capture_output=True, text=True)
        names = [line.split("/")[-1] for line in listing.stdout.splitlines()
                 if line.upper().endswith((".QM7", ".QCM"))]
        for name in names:
            result = subprocess.run(["mcopy", "-n", "-i", mtools_image(run.card), "::" + name, copy],
                                    capture_output=True)
            if result.returncode == 0 and filecmp.cmp(copy, run.qcm, shallow=False):
                return name
        return None
    name = wait_for(on_card, 120, "the custom map on the card, byte for byte")
    screen.wait_settled(run.window_region(), timeout=30)
    if fsck_card(run.card) is None:
        raise Failure("fsck.fat finds faults on the card")
    listing = tool("mdir", "-i", mtools_image(run.card), "::")
    if name.split(".")[0].upper() not in listing.upper():
        raise Failure(f"mdir does not list the custom map:\n{listing}")
    with open(os.path.join(run.out, "card-listing.txt"), "w") as f:
        f.write(listing)
    screen.shot("map-on-card", run.main)
    # The control then draws the map read off the card: its outline along
    # every edge and its own drawing inside (checked by the drawing program).
    if run.args.card_map:
        picture = os.path.join(run.out, f"{len(screen.shots) + 1:02d}-card-map-drawn.png")
        # A control of its own, away from the program's settings and locks.
        own = os.path.join(run.work, "card-map")
        for folder in ("config", "run"):
            os.makedirs(os.path.join(own, folder), mode=0o700, exist_ok=True)
        result = subprocess.run([run.args.card_map, copy, picture], capture_output=True, text=True, timeout=120,
                                env=dict(os.environ, HOME=own, XDG_CONFIG_HOME=os.path.join(own, "config"),
                                         XDG_RUNTIME_DIR=os.path.join(own, "run")))
        with open(os.path.join(run.out, "card-map-drawn.log"), "w") as f:
            f.write(result.stdout + result.stderr)
        if result.returncode != 0 or not os.path.isfile(picture):
            raise Failure(f"the control did not draw the map read off the card; see card-map-drawn.log:\n"
                          f"{result.stdout[-2000:]}")
        screen.shots.append(picture)


# ---- 4. Waypoints, a route and an icon on the map; saved, reopened.
def user_data(run):
    screen = run.screen
    # A click while the map redraws is not taken: every click waits for the
    # picture to settle first.
    def drop(points):
        for point in points:
            run.map_at_rest(timeout=30, quiet=0.4)
            screen.click(run.main, *run.map_point(*point))
        run.map_at_rest(timeout=30)
    run.menu("alt+t", "w")  # Create Waypoints
    drop(WAYPOINTS)
    screen.shot("waypoints", run.main)
    run.menu("alt+t", "r")  # Create Route
    drop(ROUTE)
    screen.shot("route", run.main)
    run.menu("alt+t", "i")  # Create Icons
    drop([ICON])
    screen.shot("icon")
    run.menu("alt+t", "Home", "Return")  # Center Master Map
    run.with_data = with_data = run.map_at_rest(timeout=30)
    screen.shot("user-data", run.main)
    run.usr = os.path.join(run.files, "trip.usr")
    run.menu("alt+f", "g")  # Save GPS Data File
    run.save_as(run.usr)
    run.menu("alt+f", "Home", "n", "Return")  # the second "N" of the File menu: New GPS Data File
    run.empty_map = empty = run.map_at_rest(timeout=30, differs_from=with_data)
    screen.shot("new-gps-data", run.main)
    # Opened again as a second start hands its file to the running program.
    subprocess.run([run.args.ktv6, run.usr], env=run.program_env(), timeout=60, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if run.map_at_rest(timeout=60, differs_from=empty, quiet=1.0) != with_data:
        raise Failure("the reopened data are not drawn as they were")
    screen.shot("reopened", run.main)
    again = os.path.join(run.files, "again.usr")
    # Save GPS Data File As: three below New GPS Data File (its "G" is Save).
    run.menu("alt+f", "Home", "n", "Down", "Down", "Down", "Return")
    run.save_as(again)
    if not filecmp.cmp(again, run.usr, shallow=False):
        raise Failure("the reopened user data saved again differ from the first save")


# ---- 5a. A second start while the running program asks whether to save:
# the program lives, nothing under the question changes, and the handed-over
# file opens once the question is answered.
def second_start_in_dialog(run):
    screen = run.screen
    run.menu("alt+t", "w")  # Create Waypoints: one more, so that there is something to save
    run.map_at_rest(timeout=30, quiet=0.4)
    screen.click(run.main, *run.map_point(0.30, 0.60))
    run.map_at_rest(timeout=30)
    run.menu("alt+t", "Home", "Return")  # Center Master Map
    run.menu("alt+f", "Home", "n", "Return")  # New GPS Data File: the question comes
    question = run.dialog("^Save File$")
    run.map_at_rest(timeout=30)

    def map_beside_question():
        """The map's pixels, those of the question and its frame left out."""
        mx, my, mw, mh = run.map_region()
        qx, qy, qw, qh = screen.geometry(question)
        data = bytearray(screen.pixels(region=(mx, my, mw, mh)))
        for row in range(max(qy - 40 - my, 0), min(qy + qh + 10 - my, mh)):
            for col in range(max(qx - 10 - mx, 0), min(qx + qw + 10 - mx, mw)):
                data[(row * mw + col) * 3:(row * mw + col) * 3 + 3] = b"\0\0\0"
        return bytes(data)
    under = map_beside_question()
    subprocess.run([run.args.ktv6, run.usr], env=run.program_env(), timeout=60, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run.map_at_rest(timeout=30, quiet=1.0)
    screen.shot("second-start-in-dialog")
    if run.program.poll() is not None:
        raise Failure(f"ktv6 ended with {run.program.returncode} when a second start handed over its file")
    if question not in run.dialogs("^Save File$"):
        raise Failure("the question went when a second start handed over its file")
    if map_beside_question() != under:
        raise Failure("the map under the question changed when a second start handed over its file")
    screen.keys(question, "alt+n")
    wait_for(lambda: question not in run.dialogs("^Save File$"), 30, "the question to close")
    # The document is new and unchanged: the handed-over file opens without
    # asking again.
    if run.map_at_rest(timeout=60, quiet=1.0) != run.with_data:
        raise Failure("the handed-over file was not opened once the question was answered")
    if run.program.poll() is not None:
        raise Failure(f"ktv6 ended with {run.program.returncode} after the question was answered")
    screen.shot("second-start-after-dialog", run.main)


# ---- 5b. Insert a waypoint through its editor; the waypoint list sorted by
# clicks on its header; Undo and Redo; Help, About and its credits.
def selected_rows(run):
    """The box (x, y, w, h, in the main window) of the selected rows of the
    active list: the lowest band of the selection colour, below the title bar
    of the list's frame, which shares the colour."""
    x, y, w, h = run.geometry()
    data = run.screen.pixels(region=(x, y, w, h))
    rows = {}
    for row in range(h):
        line = data[row * w * 3:(row + 1) * w * 3]
        hits = [i // 3 for i in range(0, len(line), 3) if line[i:i + 3] == SELECTED]
        if len(hits) > 40:
            rows[row] = (hits[0], hits[-1])
    if not rows:
        return None
    bottom = max(rows)
    top = bottom
    while top - 1 in rows:
        top -= 1
    left, right = rows[bottom]
    return (left, top, right - left, bottom - top + 1)


def opens(run, *keys):
    """Keys to the main window that open a window in it: once it shows (the
    keys that follow reach it then, queued behind the command). A text
    cursor blinks in some: the window need not settle."""
    region = run.window_region()
    before = run.screen.pixels(region=region)
    run.menu(*keys)
    wait_for(lambda: run.screen.pixels(region=region) != before, 60, f"the window that {' '.join(keys)} opens")


def list_text(run, expect, what):
    """The records of the active list, in its order (Select All, then Copy),
    once they are as `expect` wants them: the list and the clipboard follow a
    command when the program gets to it, so the copy is made again until then.
    Fails with `what` and the last text copied."""
    copied = [""]
    errors = [""]

    def as_expected():
        run.menu("ctrl+a", "ctrl+c")
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=run.screen.env, capture_output=True,
                                text=True, timeout=60)
        copied[0], errors[0] = result.stdout, result.stderr
        return expect(copied[0])
    try:
        wait_for(as_expected, 60, what, interval=0.5)
    except Failure as failure:
        raise Failure(f"{failure}; xclip said {errors[0].strip()!r}; the list copied:\n{copied[0][:2000]}")
    return copied[0]


def in_order(text, names):
    places = [text.find(name) for name in names]
    return -1 not in places and places == sorted(places)


def insert_and_lists(run):
    screen = run.screen
    opens(run, "ctrl+w")  # Insert, Waypoint: its editor opens with the name to type
    screen.shot("insert-waypoint", run.main)
    screen.keys(run.main, "ctrl+a")
    screen.type_text(run.main, "CAMP")
    screen.shot("waypoint-named", run.main)
    screen.keys(run.main, "Return")  # OK
    opens(run, "F2")  # View, Waypoint List
    names = ["CAMP"] + WAYPOINT_NAMES
    list_text(run, lambda text: in_order(text, names), "the new waypoint in the waypoint list by name")
    box = wait_for(lambda: selected_rows(run), 15, "the selected rows of the waypoint list")
    header_y = box[1] - 10
    # Latitude, then Name: a new column keeps the direction (ascending); the
    # same column again reverses it.
    screen.click(run.main, box[0] + 96 + 30, header_y)
    screen.click(run.main, box[0] + 30, header_y)
    list_text(run, lambda text: in_order(text, names), "the list sorted by name, ascending")
    screen.shot("list-ascending", run.main)
    screen.click(run.main, box[0] + 30, header_y)
    list_text(run, lambda text: in_order(text, names[::-1]), "the list sorted by name, descending")
    screen.shot("list-descending", run.main)
    # Undo takes the name back; Redo gives it again.
    run.menu("ctrl+z")
    list_text(run, lambda text: "Wpt" in text and "CAMP" not in text, "Undo to take the name back")
    run.menu("ctrl+y")
    list_text(run, lambda text: "CAMP" in text, "Redo to give the name back")
    screen.shot("undo-redo", run.main)
    # Help, About; a click on its hidden label at the foot, just above OK,
    # brings the credits, which stay; their OK brings the about box back.
    run.menu("alt+h", "a")
    about = run.dialog("^About KTV 6$")
    screen.shot("about", about)
    _, _, _, height = screen.geometry(about)
    screen.click(about, 17, height - 45)
    credits = run.dialog("^Pelorin Software Engineering Team$", timeout=15)
    wait_for(lambda: not run.dialogs("^About KTV 6$"), 15, "the about box to make way for the credits")
    screen.shot("credits", credits)
    screen.keys(credits, "Return")
    about = run.dialog("^About KTV 6$", timeout=15)
    screen.keys(about, "Return")
    wait_for(lambda: not run.dialogs("^About KTV 6$"), 15, "the about box to close")
    run.menu("alt+f", "g")  # Save GPS Data File: the data are saved as they are now


def unit_store(run):
    """The test unit's data store: the one record log in its folder."""
    folder = os.path.join(run.work, "unit")
    logs = [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names
            if os.path.getsize(os.path.join(root, name)) == 0x40000]
    if len(logs) != 1:
        raise Failure(f"the test unit's folder holds {len(logs)} data-store logs, not one: {logs}")
    return logs[0]


def transfer(run, button_keys, title, done, shot):
    """Communications, Transfer Data; all four kinds are ticked (the choice
    of a first start); the button that `button_keys` reach; then waits for
    `done` with no progress window named `title` left."""
    screen = run.screen
    run.menu(*COMMUNICATIONS, "d")  # Communications, Transfer Data
    window = run.dialog("^Transfer Data$")
    # No default button may take a Return: the focus goes to the button and
    # Space presses it. The Tab order is the four boxes, Download from Unit,
    # Upload to Unit; a first showing has the focus on the first box, a later
    # one where the last left it (on Upload to Unit).
    screen.keys(window, *button_keys)
    screen.shot(f"{shot}-dialog")
    screen.keys(window, "space")

    def finished():
        return not run.dialogs(title) and done()
    wait_for(finished, 120, f"the transfer to end ({title})", interval=0.2)
    # Settled: no progress window comes back for a while.
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        if run.dialogs(title):
            wait_for(finished, 60, f"the transfer to end ({title})", interval=0.2)
            deadline = time.monotonic() + 1.0
        time.sleep(0.1)


def transfer_data(run):
    """Upload the document's waypoints, route and icon to the unit, New,
    download them back, save: the data that went, as the unit gives them back
    (names through the program's name filter, symbols in the unit numbering,
    no comments); counts, positions, dates, route order and everything else
    exactly."""
    screen = run.screen
    uploaded = usr_records.read_usr(run.usr)
    counts = [len(uploaded[kind]) for kind in ("waypoints", "routes", "icons")] + [uploaded["trails"]]
    if counts != [6, 1, 1, 0]:
        raise Failure(f"the saved data are not six waypoints, one route of three and one icon: {uploaded}")

    def places(data):
        return ([(w["name"], w["lat"], w["lon"]) for w in data["waypoints"]],
                [[(w["lat"], w["lon"]) for w in r["legs"]] for r in data["routes"]],
                [(i["lat"], i["lon"]) for i in data["icons"]])

    def on_unit():
        held = usr_records.read_store(unit_store(run))
        return held is not None and places(held) == places(uploaded)
    transfer(run, ("shift+Tab",), "^Uploading ", on_unit, "upload")
    screen.wait_settled(run.window_region(), timeout=30)
    screen.shot("uploaded", run.main)

    # New GPS Data File; a question about unsaved data is answered No.
    run.menu("alt+f", "Home", "n", "Return")
    wait_for(lambda: run.dialogs(QUESTION) or screen.pixels(region=run.map_region()) == run.empty_map, 30,
             "the empty document")
    if run.dialogs(QUESTION):
        run.answer(QUESTION, key="alt+n", shot="new-question")
        wait_for(lambda: screen.pixels(region=run.map_region()) == run.empty_map, 30, "the empty document")
    screen.shot("new-before-download", run.main)

    # Download from Unit: the map shows the same data as before the upload.
    transfer(run, ("shift+Tab",), "^Downloading ",
             lambda: screen.pixels(region=run.map_region()) == run.with_data, "download")
    screen.shot("downloaded", run.main)
    back = os.path.join(run.files, "downloaded.usr")
    run.menu("alt+f", "Home", "n", "Down", "Down", "Down", "Return")  # Save GPS Data File As
    run.save_as(back)
    shutil.copy(back, os.path.join(run.out, "downloaded.usr"))
    shutil.copy(run.usr, os.path.join(run.out, "uploaded.usr"))
    got = usr_records.read_usr(back)
    wrong = usr_records.differences(usr_records.expected_after_unit(uploaded), got)
    if wrong:
        raise Failure("the data downloaded from the unit differ from those uploaded:\n" + "\n".join(wrong))


# ---- 3c. The unit lost during a download.
def unit_lost_download(run):
    """Download from Unit, and the unit stops answering as the download
    starts, then is gone: the progress window goes, a Communications Error
    tells of it, and the document is as it was, on the map and in a saved
    file. A unit started again links in at once (over the serial line with
    the first Connect)."""
    screen = run.screen
    kept = os.path.join(run.files, "downloaded.usr")
    before = run.map_at_rest(timeout=30)
    run.menu(*COMMUNICATIONS, "d")  # Communications, Transfer Data
    window = run.dialog("^Transfer Data$")
    # The last transfer left the focus on Download from Unit.
    screen.shot("lost-download-dialog")
    run.unit.send_signal(signal.SIGSTOP)
    screen.keys(window, "space")
    run.dialog("^Communications Error$", timeout=30)
    screen.shot("lost-download-message")
    if run.dialogs("^Downloading "):
        raise Failure("the progress window stayed up over the message of the lost unit")
    run.answer("^Communications Error$")
    run.unit.kill()
    run.unit.wait(timeout=30)
    screen.shot("lost-download-after", run.main)
    after = os.path.join(run.files, "after-lost-download.usr")
    run.menu("alt+f", "Home", "n", "Down", "Down", "Down", "Return")  # Save GPS Data File As
    run.save_as(after)
    wrong = usr_records.differences(usr_records.read_usr(kept), usr_records.read_usr(after))
    if wrong:
        raise Failure("the download that the lost unit cut changed the document:\n" + "\n".join(wrong))

    wait_for(lambda: not run.find_colour(SELECTED, (0, 0.5, 0.3, 0.5)), 60, "the lost unit's card to leave the list")
    argv, unit_env = unit_command(run)
    if run.args.link == "tcp":
        argv += ["--connect", str(run.port)]
    else:
        argv += ["--serial", os.path.join(run.work, "com-unit")]
    run.unit = run.start(argv, "test-unit", stdin=subprocess.PIPE, text=True, env=unit_env)
    if run.args.link != "tcp":
        run.menu(*COMMUNICATIONS, "c")  # Communications, Connect to Unit
    wait_for(lambda: run.find_colour(SELECTED, (0, 0.5, 0.3, 0.5)), 30, "the unit's card again in the card list")
    screen.wait_settled(run.window_region(), timeout=60, quiet=1.0)
    screen.shot("lost-download-relinked", run.main)
    # Linked again, the records show the unit's symbols as before.
    if run.map_at_rest(timeout=60) != before:
        raise Failure("the map is not as it was before the download that the lost unit cut")


def unit_limits(run):
    """The linked unit's limits come from the units file beside the program:
    for its product 10,000 trail points (3,000 without the file). A trail of
    12,000 points pasted into the trail list is cut there, and the program
    says so; Undo takes the trail away again."""
    screen = run.screen
    limit, pasted = 10000, 12000
    opens(run, "F5")  # View, Trail List
    points = "".join(f"\r\n{30 + i * 1e-4:.4f}\t{-60 + i * 1e-4:.4f}" for i in range(pasted))
    text = f"Trl\t0\t{pasted}\tLONG\t{points}"
    clip = os.path.join(run.work, "trail.txt")
    with open(clip, "w", newline="") as f:
        f.write(text)
    run.start(["xclip", "-quiet", "-selection", "clipboard", "-i", clip], "xclip", env=screen.env)
    wait_for(lambda: screen.run("xclip", "-o", "-selection", "clipboard", check=False).startswith("Trl\t0\t"),
             15, "the trail on the clipboard")
    run.menu("ctrl+v")  # Edit, Paste
    run.answer("^Trail Error$", shot="trail-limit")
    def cut_to_the_limit(text):
        copied = text.splitlines()
        fields = copied[0].split("\t") if copied else []
        return fields[:1] == ["Trl"] and fields[2:3] == [str(limit)] and len(copied) == limit + 1
    list_text(run, cut_to_the_limit, f"the pasted trail with the unit's {limit} points")
    screen.shot("trail-pasted", run.main)
    run.menu("ctrl+z")  # Undo the paste
    list_text(run, lambda text: "Trl" not in text, "Undo to take the pasted trail away")


def ask_unit(run, command, timeout=30):
    """A command to the test unit on its standard input; its answer (the
    first line of its log after the question that starts with ok or fail)."""
    log = os.path.join(run.out, "test-unit.log")
    start = os.path.getsize(log)
    run.unit.stdin.write(command + "\n")
    run.unit.stdin.flush()

    def answer():
        with open(log, encoding="latin-1") as f:
            f.seek(start)
            for line in f.read().splitlines(keepends=True):
                if line.endswith("\n") and (line.startswith("ok") or line.startswith("fail")):
                    return line.strip()
        return None
    return wait_for(answer, timeout, f"the unit's answer to {command!r}")


def unit_disconnect(run):
    """Communications, Disconnect: the link itself goes, so the unit no longer
    reaches the program and does not come back to it."""
    screen = run.screen
    if not ask_unit(run, "routes").startswith("ok 1 "):
        raise Failure("the unit did not know the program before Disconnect")
    before = screen.pixels(region=run.window_region())
    # The menu opens with no item active: the first Down reaches Open Parallel
    # Port, the second Disconnect (Close Port and Connect to Unit, disabled
    # while a unit is linked, are passed over).
    run.menu(*COMMUNICATIONS, "Down", "Down", "Return")
    wait_for(lambda: ask_unit(run, "routes") == "ok 0", 90, "the unit to lose its link to the program")
    # The unit's card leaves the card list.
    screen.wait_settled(run.window_region(), timeout=30, differs_from=before, quiet=1.0)
    screen.shot("unit-disconnected", run.main)
    if run.find_colour(SELECTED, (0, 0.5, 0.3, 0.5)):
        raise Failure("the unit's card is still listed after Disconnect")
    if ask_unit(run, "routes") != "ok 0":
        raise Failure("the unit linked to the program again after Disconnect")


# ---- 4d. Two cards: the program's own card reader and the unit's card, each
# listing its own files when it is chosen.
def card_bands(run):
    """The selected entry of the card list: its box (x, top, bottom) in the
    main window, or None."""
    x, y, w, h = run.geometry()
    box = (x, y + h // 2, int(w * 0.3), h // 2)
    data = run.screen.pixels(region=box)
    rows = []
    for row in range(box[3]):
        line = data[row * box[2] * 3:(row + 1) * box[2] * 3]
        hits = [i // 3 for i in range(0, len(line), 3) if line[i:i + 3] == SELECTED]
        if len(hits) > 20:
            rows.append((row, hits[0], hits[-1]))
    if not rows:
        return None
    top = rows[0][0]
    bottom = top
    for row, _, _ in rows[1:]:
        if row != bottom + 1:
            break
        bottom = row
    return ((rows[0][1] + rows[0][2]) // 2, box[1] - y + top, box[1] - y + bottom)


def two_cards(run):
    """The card reader on the program's parallel port holds a card with two
    files; the unit, linked after the port was opened, holds the map. Each
    card, chosen in turn and again, lists its own files."""
    if run.args.link != "tcp":
        # Connect to Unit over a serial line closes the card reader first.
        print("two-cards: the unit links in over TCP only", flush=True)
        return
    screen = run.screen
    run.unit.stdin.write("quit\n")
    run.unit.stdin.flush()
    run.unit.wait(timeout=60)
    # The reader's card: the unit's card, formatted by the program, with two
    # files of its own in place of the map.
    shutil.copyfile(run.card, run.reader_card)
    image = mtools_image(run.reader_card)
    tool("mlabel", "-i", image, "::READER")
    for line in tool("mdir", "-b", "-i", image, "::").splitlines():
        tool("mdel", "-i", image, "::" + line.split("/")[-1])
    for name in ("BUOYS.TXT", "TIDES.TXT"):
        path = os.path.join(run.work, name)
        with open(path, "w") as f:
            f.write(name * 100)
        tool("mcopy", "-i", image, path, "::" + name)
    before = screen.pixels(region=run.window_region())
    run.menu(*COMMUNICATIONS, "p")  # Communications, Open Parallel Port
    wait_for(lambda: card_bands(run), 60, "the reader's card in the card list")
    screen.wait_settled(run.window_region(), timeout=30, differs_from=before, quiet=1.0)
    reader = card_bands(run)

    row = reader[2] - reader[1] + 1

    def card_list():
        x, y, w, _ = run.geometry()
        return screen.pixels(region=(x, y + reader[1] - row, int(w * 0.3), 3 * row))
    alone = card_list()
    argv, unit_env = unit_command(run)
    run.unit = run.start(argv + ["--connect", str(run.port)], "test-unit-again", stdin=subprocess.PIPE, text=True,
                         env=unit_env)
    # The unit's card comes in as a second entry of the card list.
    wait_for(lambda: card_list() != alone, 90, "the unit's card beside the reader's in the card list")
    screen.wait_settled(run.window_region(), timeout=30, quiet=1.0)

    def files_pane():
        x, y, w, h = run.geometry()
        top = reader[2] + 2 * row
        return screen.pixels(region=(x, y + top, int(w * 0.25), int(h * 0.9) - top))

    def chosen(shot):
        screen.wait_settled(run.window_region(), timeout=30, quiet=1.0)
        screen.shot(shot, run.main)
        return files_pane()
    # The reader's card clicked, then the keys move between the two cards
    # (the program's own host's card is listed first).
    screen.click(run.main, reader[0], (reader[1] + reader[2]) // 2)
    shown = [chosen("two-cards-reader")]
    for key, shot in (("Down", "two-cards-unit"), ("Up", "two-cards-reader-again"), ("Down", "two-cards-unit-again")):
        screen.keys(run.main, key)
        shown.append(chosen(shot))
    if shown[0] == shown[1]:
        raise Failure("the unit's card and the reader's card list the same files")
    if shown[2:] != shown[:2]:
        raise Failure("a card chosen again lists other files than the first time")
    # The unit gone and the reader closed, as the steps after this one begin.
    run.unit.stdin.write("quit\n")
    run.unit.stdin.flush()
    run.unit.wait(timeout=60)
    run.menu(*COMMUNICATIONS, "Down", "Return")  # Close Port: Open Parallel Port is passed over
    wait_for(lambda: not card_bands(run), 60, "the card list to empty after the unit went and Close Port")
    screen.wait_settled(run.window_region(), timeout=30, quiet=1.0)
    screen.shot("two-cards-closed", run.main)


# ---- 5. The waypoint list printed to PDF; the route exported as text.
def print_and_export(run):
    screen = run.screen
    run.menu("alt+f", "Home", "p", "p", "Return")  # the second "P" of the File menu: Print GPS Data
    window = run.dialog("^Print - ")
    # Print is third from the end of the tab order (Print, Cancel, Printer
    # Setup), the first stop being the Waypoints choice.
    screen.keys(window, "shift+Tab", "shift+Tab", "shift+Tab")
    screen.shot("print-options")
    screen.keys(window, "space")
    run.answer(QUESTION, shot="printed")
    pdfs = glob.glob(os.path.join(run.home, "Documents", "*.pdf"))
    if not pdfs:
        raise Failure("no PDF in the Documents folder")
    text = tool("pdftotext", max(pdfs, key=os.path.getmtime), "-")
    for name in WAYPOINT_NAMES:
        if name not in text:
            raise Failure(f"the printed list does not name {name}:\n{text}")
    run.menu("alt+f", "e")  # Export GPS Data File
    window = run.dialog("Export GPS Data As Text File")
    exported = os.path.join(run.files, "route.txt")
    screen.keys(window, "ctrl+a")
    screen.type_text(window, exported)
    screen.keys(window, "Tab", "Tab", "Down")  # Routes
    screen.shot("export")
    screen.keys(window, "Return")
    def route_lines():
        if not os.path.isfile(exported):
            return None
        with open(exported, encoding="latin-1") as f:
            text = f.read()
        return text if len(text.splitlines()) >= 3 else None
    text = wait_for(route_lines, 30, "the route's three points in the exported text")
    shutil.copy(exported, os.path.join(run.out, "route.txt"))
    for name in WAYPOINT_NAMES[3:]:
        if name not in text:
            raise Failure(f"the exported route does not name {name}:\n{text}")


# ---- 5c. OK in a waypoint's editor with nothing changed leaves every
# waypoint where it was; a zoom range typed into the zoom box; Window,
# Cascade, and the master map still in use.
def waypoint_positions(path):
    return {w["name"]: (w["lat"], w["lon"]) for w in usr_records.read_usr(path)["waypoints"]}


def save_copy(run, name):
    """Save GPS Data File As (three below New GPS Data File) a file of its
    own: the document as it is now, written whatever its changed flag says."""
    path = os.path.join(run.files, name)
    run.menu("alt+f", "Home", "n", "Down", "Down", "Down", "Return")
    run.save_as(path)
    return path


def editor_ok_keeps_positions(run):
    screen = run.screen
    before = waypoint_positions(save_copy(run, "before-editor-ok.usr"))
    # The waypoint list is the active window with every row selected (the
    # lowest band of the selection colour is its rows in sight, 16 pixels
    # each); a double click on a row opens that row's editor.
    box = wait_for(lambda: selected_rows(run), 15, "the selected rows of the waypoint list")
    rows = [box[1] + 8 + 16 * k for k in range(len(before)) if 8 + 16 * k < box[3] - 2]
    for k, y in enumerate(rows):
        shown = screen.pixels(region=run.window_region())
        screen.move(run.main, box[0] + 30, y)
        time.sleep(0.05)
        screen.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        # The editor's text cursor blinks: it is there once the window changed,
        # gone once the window is still.
        wait_for(lambda: screen.pixels(region=run.window_region()) != shown, 30, "the waypoint's editor")
        if k == 0:
            time.sleep(0.3)
            screen.shot("waypoint-editor", run.main)
        screen.keys(run.main, "Return")  # OK, nothing changed
        screen.wait_settled(run.window_region(), timeout=30)
    screen.shot("waypoint-editor-ok", run.main)
    after = waypoint_positions(save_copy(run, "after-editor-ok.usr"))
    moved = [f"{name}: {before[name]} -> {after.get(name)}" for name in before if after.get(name) != before[name]]
    if moved or len(after) != len(before):
        raise Failure(f"OK in {len(rows)} waypoint editors moved waypoints (latitude, longitude):\n" +
                      "\n".join(moved))


def zoom_box_point(run):
    """The zoom box's text, in the main window: it sits on the lower right
    of the map, 250 twips from the window's right edge and 450 from its
    bottom, 315 high; the map reaches to the right edge and 105 twips above
    the bottom (15 twips a pixel)."""
    x, y, w, h = run.map_box
    return (x + w - 250 / 15 - 45, y + h + 105 / 15 - 450 / 15 + 315 / 30)


def type_zoom(run, value, key):
    """A zoom range typed into the zoom box and ended with `key`; the map
    once redrawn."""
    screen = run.screen
    before = run.map_at_rest(timeout=60)
    screen.click(run.main, *zoom_box_point(run))
    screen.keys(run.main, "End", *["BackSpace"] * 12)
    screen.type_text(run.main, value)
    # Then Tab: the box's blinking text cursor would keep the map from ever
    # being still.
    screen.keys(run.main, key, "Tab")
    screen.move(run.main, 1, 1)
    return run.map_at_rest(timeout=90, differs_from=before)


def typed_zooms_apply(run, shot, first, second):
    """Two ranges typed one after the other (the first not the one shown),
    then the first again: the map shows the first range's picture again, so
    each was applied as typed (a click that hit a pan button instead would
    move the map each time)."""
    picture = type_zoom(run, first, "Return")
    run.screen.shot(shot, run.main)
    type_zoom(run, second, "KP_Enter")
    if type_zoom(run, first, "Return") != picture:
        raise Failure("the zoom range typed again did not give the same picture")


def typed_zoom(run):
    run.map_box = wait_for(run.find_map_box, 30, "the master map")
    typed_zooms_apply(run, "zoom-typed", "1000", "100")


def cascade(run):
    screen = run.screen
    # The four lists open (the route and icon lists come in beside the other
    # two); a click on the master map's title bar, just above its picture,
    # makes it the active window, which Cascade keeps on top, at the least
    # size that it gives the windows.
    opens(run, "F3")
    opens(run, "F4")
    run.map_box = wait_for(run.find_map_box, 30, "the master map")
    x, y, w, _ = run.map_box
    screen.click(run.main, x + w / 2, y - 14)
    before = screen.pixels(region=run.window_region())
    run.menu("alt+w", "c")  # Window, Cascade
    screen.wait_settled(run.window_region(), timeout=30, differs_from=before)
    run.map_box = wait_for(run.find_map_box, 30, "the cascaded master map")
    screen.shot("cascaded", run.main)
    # Its least size (4995 by 5190 twips, 15 a pixel) less the frame, the
    # column beside the map and the room the map keeps for the zoom row.
    least = (190, 260)
    if run.map_box[2] < least[0] or run.map_box[3] < least[1]:
        raise Failure(f"the cascaded master map shows a picture of {run.map_box[2:]}, less than {least}")
    typed_zooms_apply(run, "cascaded-zoom-typed", "100", "1000")


# ---- 5e. The windows arranged as a user does, with Auto Arrange on (as it
# is) and then off: after Tile and Cascade, Arrange Windows shows every list
# beside the map again; with Auto Arrange on the tiling is not taken for the
# layout (close-and-restart reads the layout kept).
def arrange_windows(run):
    screen = run.screen
    opens(run, "F5")  # the Trail List, beside the three lists open
    # Each arrangement that has a picture changes the windows: Auto Arrange,
    # turned on again, arranges the tiled windows.
    steps = ((("alt+w", "h"), "tiled-auto-arrange-on"), (("alt+w", "a"), "arranged-auto-arrange-on"),
             (("alt+w", "Up", "Return"), None),  # Auto Arrange, the menu's last item, off
             (("alt+w", "c"), "cascaded-auto-arrange-off"), (("alt+w", "a"), "arranged-auto-arrange-off"),
             (("alt+w", "v"), "tiled-auto-arrange-off"),
             (("alt+w", "Up", "Return"), "auto-arrange-on-again"))
    for keys, shot in steps:
        before = screen.pixels(region=run.window_region())
        run.menu(*keys)
        if shot:
            # An arrangement asked for by the windows' resizes comes a
            # second after them.
            screen.wait_settled(run.window_region(), timeout=60, differs_from=before, quiet=1.5)
            screen.shot(shot, run.main)


LAYOUT_KEYS = ("RouteWidth", "IconWidth", "WaypointListHeightPercent", "RouteListHeightPercent",
               "IconListHeightPercent")


def check_layout(run, copy_name):
    """The layout that pelorin.ini keeps is one the next start can use: bands
    at least 1000 twips wide, shares between 0 and 100 percent, every list
    window with a size and inside the main window."""
    with open(os.path.join(run.out, copy_name), encoding="latin-1") as f:
        lines = [line.strip() for line in f]
    values = {}
    for line in lines:
        key, _, value = line.partition(" ")
        if key in LAYOUT_KEYS:
            values[key] = int(value.split()[0])
        if key in ("EditWaypointList", "EditRouteList", "EditIconList", "EditTrailList"):
            left, top, width, height = (int(word) for word in value.split()[:4])
            if left < 0 or top < 0 or width <= 0 or height <= 0:
                raise Failure(f"pelorin.ini keeps a list out of sight: {line}")
    if len(values) != len(LAYOUT_KEYS):
        raise Failure(f"pelorin.ini lacks some of {LAYOUT_KEYS}: {values}")
    if values["RouteWidth"] < 1000 or values["IconWidth"] < 1000 or not all(
            0 < values[key] < 100 for key in LAYOUT_KEYS if key.endswith("Percent")):
        raise Failure(f"pelorin.ini keeps a layout that cannot be used: {values}")


# ---- 6. Close: the border question; settings kept and restored.
def close_and_restart(run):
    screen = run.screen
    screen.xdotool("windowsize", run.main, 900, 700)
    screen.xdotool("windowmove", run.main, 40, 30)
    wait_for(lambda: run.geometry()[2:] == (900, 700), 30, "the window's new size")
    kept = run.geometry()
    run.menu("alt+f", "x")  # Exit
    run.answer("^Save File$", key="alt+n", shot="border-question")
    run.wait_program_end()
    first = window_settings(run, "pelorin-first.ini")
    check_layout(run, "pelorin-first.ini")
    # The size the window was given, in twips at 15 a pixel.
    if (first.get("FormWidth"), first.get("FormHeight")) != (str(900 * 15), str(700 * 15)):
        raise Failure(f"pelorin.ini does not hold the window's size: {first}")
    run.start_program("second")
    run.map_box = wait_for(run.find_map_box, 90, "the master map")
    run.map_at_rest(timeout=90)
    screen.shot("restarted", run.main)
    if run.geometry()[2:] != kept[2:]:
        raise Failure(f"the window came back as {run.geometry()}, not {kept}")
    run.menu("alt+f", "x")
    run.wait_program_end()
    # Nothing changed in between: the second start wrote back what it read,
    # the zoom range too (the master map passes through narrower sizes on the
    # way to its real one, none of which may pin the view at its widest).
    second = window_settings(run, "pelorin-second.ini")
    if second != first:
        raise Failure(f"the second start did not restore the settings:\n{first}\n{second}")


# ---- 7. Under a window manager: Restore Original Settings, again and again,
# leaves the main window shown (the window manager never keeps it iconified).
def wm_state(run):
    out = run.screen.run("xprop", "-id", str(run.main), "WM_STATE", check=False)
    found = re.search(r"window state: (\w+)", out)
    return found.group(1) if found else None


def restore_settings(run):
    screen = run.screen
    wait_until_managing(screen, run.start(["openbox"], "openbox", env=screen.env))
    run.start_program("third")
    run.map_box = wait_for(run.find_map_box, 90, "the master map")
    wait_for(lambda: wm_state(run) == "Normal", 30, "the window manager to show the window")
    for round in range(12):
        run.menu("alt+f", "r")  # File, Restore Original Settings
        time.sleep(1.0)
        state = wm_state(run)
        if state != "Normal":
            screen.shot("restore-settings-iconic")
            raise Failure(f"after Restore Original Settings ({round + 1}) the window is {state}")
    screen.shot("settings-restored", run.main)
    run.menu("alt+f", "x")  # Exit
    run.wait_program_end()


WINDOW_KEYS = ("FormState", "FormLeft", "FormTop", "FormWidth", "FormHeight", "MidX", "MidY", "ZoomRange", "MapSplit")


def window_settings(run, copy_name):
    """The window's keys of pelorin.ini (a copy goes to the output folder)."""
    ini = os.path.join(run.user_folder, "pelorin.ini")
    shutil.copy(ini, os.path.join(run.out, copy_name))
    values = {}
    with open(ini, encoding="latin-1") as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            if key in WINDOW_KEYS:
                values[key] = value.strip()
    missing = [k for k in WINDOW_KEYS if k not in values]
    if missing:
        raise Failure(f"pelorin.ini has no {', '.join(missing)}")
    return values


def all_steps(run):
    run.step("master-map", lambda: master_map(run))
    run.step("city-tool-tip", lambda: city_tool_tip(run))
    run.step("control-dialogs", lambda: control_dialogs(run))
    run.step("custom-map", lambda: custom_map(run))
    run.step("unit-link", lambda: unit_link(run))
    run.step("format-card", lambda: format_card(run))
    run.step("upload-map", lambda: upload_map(run))
    run.step("user-data", lambda: user_data(run))
    run.step("second-start-in-dialog", lambda: second_start_in_dialog(run))
    run.step("transfer-data", lambda: transfer_data(run))
    run.step("unit-lost-download", lambda: unit_lost_download(run))
    run.step("unit-limits", lambda: unit_limits(run))
    run.step("unit-disconnect", lambda: unit_disconnect(run))
    run.step("two-cards", lambda: two_cards(run))
    run.step("print-and-export", lambda: print_and_export(run))
    run.step("insert-and-lists", lambda: insert_and_lists(run))
    run.step("editor-ok-keeps-positions", lambda: editor_ok_keeps_positions(run))
    run.step("typed-zoom", lambda: typed_zoom(run))
    run.step("cascade", lambda: cascade(run))
    run.step("arrange-windows", lambda: arrange_windows(run))
    run.step("close-and-restart", lambda: close_and_restart(run))
    run.step("restore-settings", lambda: restore_settings(run))
