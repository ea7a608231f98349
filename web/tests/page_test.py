#!/usr/bin/python3
"""The page in headless Chromium against the native programs.

    page_test.py PAGE_DIR KLYSTRON_BATCH

Serves the page with web/serve.py (with and without cross-origin isolation),
drives Debian's chromium through chromedriver and checks what a user sees:
the defaults' graph equals the batch program's 600x414 BMP outside the text
boxes (and within TEXT_BOUND inside them), the harmonics graph and its
readout, a .lwf opened through the file input, a refused file, the form's
limits messages, a long run cancelled with the old graph kept, the
downloads (CSV against --csv, BMP against the canvas), and a sweep against
the batch program's --sweep table.  Exits 77 (skipped) with a message when
chromium, chromedriver or selenium is missing.
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
except ImportError:
    print("skipped: python3-selenium is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
# Inside the text boxes the glyphs are the browser's, not Qt's: at most this
# share of a box's pixels may differ from the desktop's picture.
TEXT_BOUND = 0.35

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (f": {detail}" if detail else ""), flush=True)
    if not ok:
        failures.append(name)


def read_bmp(path):
    """The pixels of a 24-bit bottom-up BMP as rows of (r, g, b) bytes, top first."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (24 * width + 31) // 32 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride: offset + y * stride + 3 * width]
        rows.append(bytes(b for i in range(width) for b in (row[3 * i + 2], row[3 * i + 1], row[3 * i])))
    return width, height, b"".join(rows)


def canvas_rgb(driver):
    """The graph canvas as w, h and RGB bytes, top row first."""
    w, h, b64 = driver.execute_script("""
        const c = document.getElementById('graph');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const out = new Uint8Array(c.width * c.height * 3);
        for (let i = 0, j = 0; i < d.length; i += 4) { out[j++] = d[i]; out[j++] = d[i + 1]; out[j++] = d[i + 2]; }
        let s = '';
        for (let i = 0; i < out.length; i += 32768) s += String.fromCharCode.apply(null, out.subarray(i, i + 32768));
        return [c.width, c.height, btoa(s)];""")
    return w, h, base64.b64decode(b64)


def text_boxes(driver):
    """The text cells of the picture shown: (left, top, right, bottom), right and bottom excluded."""
    placed = driver.execute_script("return JSON.parse(window.klystronPage.api.kl_render_texts());")
    return [(t["x"], t["y"], t["x"] + sum(t["advances"]), t["y"] + placed["cell"]) for t in placed["texts"]]


def picture_text_boxes(driver):
    """The text cells of the shown graph drawn at its own size (scale 1), as saved."""
    placed = driver.execute_script("""
        const p = window.klystronPage, s = p.state;
        p.api.kl_render(s.kind, s.logicalWidth, s.logicalHeight, 1, 0, 0, 0, 0, 0);
        const texts = JSON.parse(p.api.kl_render_texts());
        p.api.kl_render(s.kind, s.width, s.height, s.scale, 0, 0, 0, 0, 0);
        return texts;""")
    return [(t["x"], t["y"], t["x"] + sum(t["advances"]), t["y"] + placed["cell"]) for t in placed["texts"]]


def compare_with_bmp(driver, bmp_path, name, picture=None, boxes=None):
    width, height, expected = read_bmp(bmp_path)
    w, h, got = picture or canvas_rgb(driver)
    if (w, h) != (width, height):
        check(name, False, f"canvas {w}x{h} against {width}x{height}")
        return
    inside = [[False] * w for _ in range(h)]
    for (l, t, r, b) in boxes if boxes is not None else text_boxes(driver):
        for y in range(max(t, 0), min(b, h)):
            for x in range(max(l, 0), min(r, w)):
                inside[y][x] = True
    first = None
    outside_diff = 0
    in_total = in_diff = 0
    for y in range(h):
        for x in range(w):
            i = 3 * (y * w + x)
            same = got[i:i + 3] == expected[i:i + 3]
            if inside[y][x]:
                in_total += 1
                in_diff += not same
            elif not same:
                outside_diff += 1
                if first is None:
                    first = (x, y, tuple(got[i:i + 3]), tuple(expected[i:i + 3]))
    share = in_diff / in_total if in_total else 0
    check(name + ": equal outside the text boxes", outside_diff == 0,
          f"{outside_diff} pixels differ, first {first}" if outside_diff else f"{w * h - in_total} pixels")
    check(name + f": inside the text boxes at most {TEXT_BOUND:.0%} differ", share <= TEXT_BOUND,
          f"{in_diff} of {in_total} pixels ({share:.1%})")


def wait_status(driver, text, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if driver.find_element(By.ID, "status").text == text:
            return True
        time.sleep(0.05)
    return False


def message(driver):
    """The open message box's caption and text, closed after reading; None when none is open."""
    shown = driver.execute_script("return document.getElementById('message-dialog').open;")
    if not shown:
        return None
    caption = driver.find_element(By.ID, "message-caption").text
    text = driver.execute_script("return document.getElementById('message-text').textContent;")
    driver.find_element(By.ID, "message-ok").click()
    return caption, text


def wait_message(driver, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        m = message(driver)
        if m:
            return m
        time.sleep(0.05)
    return None


def form_values(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#params-form input')].map(e => e.value);")


def set_form(driver, changes):
    """Opens the parameters dialog and types the values of `changes` (option, tube or None) -> text."""
    driver.find_element(By.ID, "params").click()
    for (option, tube), text in changes.items():
        selector = f"#params-form input[data-option='{option}']" + (f"[data-tube='{tube}']" if tube is not None else "")
        e = driver.find_element(By.CSS_SELECTOR, selector)
        driver.execute_script("arguments[0].disabled = false; arguments[0].value = arguments[1];"
                              "arguments[0].dispatchEvent(new Event('input'));", e, text)
    driver.find_element(By.ID, "params-ok").click()


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def csv_difference(got, expected):
    """None when the tables are the same bytes; otherwise where they first differ."""
    if got == expected:
        return None
    a, b = got.decode().split("\n"), expected.decode().split("\n")
    if len(a) != len(b) or a[0] != b[0]:
        return f"{len(a)} lines against {len(b)}"
    header = b[0].split(",")
    for i in range(1, len(b)):
        x, y = a[i].split(","), b[i].split(",")
        for j, (u, v) in enumerate(zip(x, y)):
            if u != v:
                return f"line {i + 1}, {header[j]}: {u} against {v}"
        if len(x) != len(y):
            return f"line {i + 1}: {len(x)} fields against {len(y)}"
    return "the bytes differ"


def wait_file(path, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
            return True
        time.sleep(0.05)
    return False


def start_browser(downloads, scale=1):
    options = Options()
    options.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1000,800",
              f"--force-device-scale-factor={scale}"):
        options.add_argument(a)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def serve(page, isolated):
    args = ["/usr/bin/python3", os.path.join(page, "serve.py"), "--port", "0", page]
    if not isolated:
        args.insert(2, "--no-isolation")
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    return server, server.stdout.readline().strip()


def main():
    page, batch = sys.argv[1:3]
    if not os.access(batch, os.X_OK):
        print(f"skipped: no native batch program at {batch} (build the default preset first)")
        return 77
    # KLYSTRON_WEB_SCREENSHOTS=FOLDER keeps pictures of the page on the way.
    shots = os.environ.get("KLYSTRON_WEB_SCREENSHOTS")
    shot = (lambda d, name: d.save_screenshot(os.path.join(shots, name))) if shots else (lambda d, name: None)
    if not CHROMIUM or not CHROMEDRIVER:
        print("skipped: chromium or chromedriver is not installed (scripts/setup.sh installs them)")
        return 77
    tmp = tempfile.mkdtemp(prefix="klystron-web-page-")
    downloads = os.path.join(tmp, "downloads")
    os.mkdir(downloads)
    native = lambda name: os.path.join(tmp, name)
    run([batch, "--bmp", native("defaults.bmp"), "--csv", native("defaults.csv"), "--emf", native("defaults.emf"),
         "--quiet"])
    run([batch, "--graph", "harmonics", "--bmp", native("harmonics.bmp"), "--quiet"])
    run([batch, "--particles", "24", "--harmonics", "5", "--am", "1=0.6", "--space-charge", "train",
         "--save-params", native("train.lwf")])
    run([batch, native("train.lwf"), "--bmp", native("train.bmp"), "--quiet"])
    run([batch, "--save-params", native("big.lwf")])
    with open(native("big.lwf"), "r+b") as f:
        f.write(struct.pack("<i", 600))
    refused = subprocess.run([batch, native("big.lwf")], capture_output=True, text=True).stderr.strip()
    reason = refused.split(": ", 2)[-1]
    sweep_table = run([batch, "--sweep", "length 1=1:10:10", "--objective", "i1-max", "--table", "-",
                       "--quiet"]).stdout.decode().strip().split("\n")[1:]

    try:
        # A screen of twice the density: the graph at its pixels, saved pictures at the picture's.
        server, url = serve(page, True)
        driver = start_browser(downloads, 2)
        try:
            driver.get(url + "?size=600x414&lang=ru")
            check("[density 2] the defaults run", wait_status(driver, "Готово"))
            w, h, _ = canvas_rgb(driver)
            check("[density 2] the graph is drawn at the screen's pixels", (w, h) == (1200, 828), f"{w}x{h}")
            driver.execute_script("document.getElementById('save-type').value = 'bmp';")
            driver.find_element(By.ID, "save").click()
            if wait_file(native("downloads/noname.bmp")):
                compare_with_bmp(driver, native("defaults.bmp"), "[density 2] the saved BMP against the native BMP",
                                 read_bmp(native("downloads/noname.bmp")), picture_text_boxes(driver))
                os.remove(native("downloads/noname.bmp"))
            else:
                check("[density 2] the saved BMP", False, "no file")
            shot(driver, "web-density-2.png")
        finally:
            driver.quit()
            server.terminate()
            server.wait()

        for isolated in (False, True):
            mode = "threads" if isolated else "one thread"
            server, url = serve(page, isolated)
            driver = start_browser(downloads)
            try:
                driver.get(url + "?size=600x414&lang=ru")
                check(f"[{mode}] the defaults run", wait_status(driver, "Готово"))
                check(f"[{mode}] cross-origin isolation as served",
                      driver.execute_script("return self.crossOriginIsolated;") == isolated)
                compare_with_bmp(driver, native("defaults.bmp"), f"[{mode}] defaults against the native BMP")
                shot(driver, "web-defaults.png" if isolated else "web-defaults-one-thread.png")
                if not isolated:
                    continue

                # The harmonics graph and its readout over the plot.
                driver.find_element(By.CSS_SELECTOR, "#graph-kinds button[data-kind='harmonics']").click()
                compare_with_bmp(driver, native("harmonics.bmp"), "harmonics against the native BMP")
                canvas = driver.find_element(By.ID, "graph")
                ActionChains(driver).move_to_element_with_offset(canvas, 150 - 300, 200 - 207).perform()
                readout = driver.find_element(By.ID, "readout").text
                check("the harmonics readout names z, I/Io, the nearest curve and Квых",
                      readout.startswith("z = ") and "I/Io = " in readout and "Квых = " in readout, readout)
                shot(driver, "web-harmonics-readout.png")
                driver.find_element(By.CSS_SELECTOR, "#graph-kinds button[data-kind='phase']").click()

                # Downloads of the defaults.
                driver.execute_script("document.getElementById('save-type').value = 'csv';")
                driver.find_element(By.ID, "save").click()
                got = native("downloads/noname.csv")
                if wait_file(got):
                    downloaded = open(got, "rb").read()
                    reference = open(native("defaults.csv"), "rb").read()
                    error = csv_difference(downloaded, reference)
                    check("the CSV download equals klystron-batch --csv byte for byte", error is None,
                          error or "")
                else:
                    check("the CSV download equals klystron-batch --csv", False, "no file")
                driver.execute_script("document.getElementById('save-type').value = 'bmp';")
                driver.find_element(By.ID, "save").click()
                if wait_file(native("downloads/noname.bmp")):
                    w, h, pixels = read_bmp(native("downloads/noname.bmp"))
                    check("the BMP download holds the canvas", (w, h, pixels) == canvas_rgb(driver))
                else:
                    check("the BMP download holds the canvas", False, "no file")
                driver.execute_script("document.getElementById('save-type').value = 'emf';")
                driver.find_element(By.ID, "save").click()
                ok = wait_file(native("downloads/noname.emf"))
                emf = open(native("downloads/noname.emf"), "rb").read() if ok else b""
                check("the EMF download is the batch program's --emf, byte for byte",
                      emf == open(native("defaults.emf"), "rb").read(), f"{len(emf)} bytes")
                driver.execute_script("document.getElementById('save-type').value = 'png';")
                driver.find_element(By.ID, "save").click()
                ok = wait_file(native("downloads/noname.png"))
                png = open(native("downloads/noname.png"), "rb").read() if ok else b""
                check("the PNG download is a PNG of the canvas's size", png[:8] == b"\x89PNG\r\n\x1a\n"
                      and struct.unpack(">II", png[16:24]) == (600, 414))
                options = driver.execute_script(
                    "return [...document.getElementById('save-type').options].map(o => o.value);")
                check("the Save list is the window's, in its order", options == ["lwf", "bmp", "emf", "csv", "png"],
                      str(options))

                # A limits refusal keeps the dialog open with the dialog's message.
                before = canvas_rgb(driver)
                for changes, expected in [
                    ({("--particles", None): "600"}, "Значение 600 находится вне диапазона [12..500]"),
                    ({("--am", 0): "1.5"}, "Значение  1.50 находится вне диапазона [ 0.00.. 1.00]"),
                    ({("--plasma-freq", None): "0,3,1"}, "Значение должно быть введено..."),
                    ({("--plasma-freq", None): "0,3.1"}, "Значение должно быть введено..."),
                ]:
                    set_form(driver, changes)
                    m = wait_message(driver)
                    check(f"the form refuses {list(changes.values())[0]!r} with the dialog's message",
                          m == ("Ошибка ввода...", expected), repr(m))
                    driver.find_element(By.ID, "params-cancel").click()
                check("a refusal leaves the graph", canvas_rgb(driver) == before)
                driver.find_element(By.ID, "params").click()
                values = form_values(driver)
                driver.find_element(By.ID, "params-cancel").click()
                check("a refusal leaves the set", values[0] == "48" and values[4] == "3", str(values[:6]))

                # One decimal comma is the full stop, as in the window's dialog.
                set_form(driver, {("--plasma-freq", None): "0,35"})
                end = time.time() + 10
                while time.time() < end and driver.execute_script(
                        "return document.getElementById('params-dialog').open &&"
                        " !document.getElementById('message-dialog').open;"):
                    time.sleep(0.05)
                m = message(driver)
                check("the form takes a decimal comma", m is None and wait_status(driver, "Готово"), repr(m))
                driver.find_element(By.ID, "params").click()
                plasma = driver.execute_script(
                    "return document.querySelector(\"#params-form input[data-option='--plasma-freq']\").value;")
                driver.find_element(By.ID, "params-cancel").click()
                check("and reads it as 0.35", plasma == "0.35", plasma)

                # A .lwf through the file input: its set and its settings.
                opener = driver.find_element(By.ID, "open-file")
                driver.execute_script("arguments[0].hidden = false;", opener)
                opener.send_keys(native("train.lwf"))
                driver.execute_script("arguments[0].hidden = true;", opener)
                check("the opened file runs", wait_status(driver, "Готово"))
                driver.find_element(By.ID, "params").click()
                values = form_values(driver)
                driver.find_element(By.ID, "params-cancel").click()
                check("the opened file's set is in the form", values[0] == "24" and values[2] == "5", str(values[:4]))
                check("its neighbouring periods are on", driver.find_element(By.ID, "train").is_selected()
                      and driver.title.endswith("(цуг сгустков)"), driver.title)
                compare_with_bmp(driver, native("train.bmp"), "the opened file's graph against the native BMP")
                driver.execute_script("arguments[0].value = ''; arguments[0].hidden = false;", opener)
                opener.send_keys(native("big.lwf"))
                driver.execute_script("arguments[0].hidden = true;", opener)
                m = wait_message(driver)
                check("a file outside the limits is refused with the window's message",
                      m == ("Ошибка", f"Файл «big.lwf» не загружен.\n{reason}"), repr(m))

                # A long run cancelled: the old graph and its set stay.
                before = canvas_rgb(driver)
                set_form(driver, {("--particles", None): "500", ("--resonators", None): "10",
                                  ("--points", None): "2000", ("--harmonics", None): "20"})
                end = time.time() + 20
                while time.time() < end and float(driver.find_element(By.ID, "progress").get_attribute("value")) <= 0:
                    time.sleep(0.02)
                running = driver.find_element(By.ID, "status").text == "Расчет"
                driver.find_element(By.ID, "cancel").click()
                check("the long run was under way when cancelled", running)
                check("the status says the run was cancelled",
                      driver.find_element(By.ID, "status").text == "Расчет прерван")
                time.sleep(1)
                check("the old graph stays", canvas_rgb(driver) == before)
                driver.find_element(By.ID, "params").click()
                values = form_values(driver)
                driver.find_element(By.ID, "params-cancel").click()
                check("the old set stays", values[0] == "24", str(values[:4]))
                shot(driver, "web-cancelled.png")

                # A tube file in physical units: its set and settings run as the batch program's.
                tube = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                                    "tubes", "two_cavity.toml")
                tube_csv = run([batch, "--tube", tube, "--csv", "-", "--quiet"]).stdout.decode().split("\n")
                driver.execute_script("arguments[0].value = ''; arguments[0].hidden = false;", opener)
                opener.send_keys(os.path.abspath(tube))
                driver.execute_script("arguments[0].hidden = true;", opener)
                check("the tube file runs", wait_status(driver, "Готово"))
                os.remove(native("downloads/noname.csv"))
                driver.execute_script("document.getElementById('save-type').value = 'csv';")
                driver.find_element(By.ID, "save").click()
                if wait_file(native("downloads/noname.csv")):
                    page_csv = open(native("downloads/noname.csv"), "rb").read()
                    # The batch program's table of a tube adds columns in SI units; the others must agree.
                    columns = page_csv.decode().split("\n")[0].split(",")
                    header = tube_csv[0].split(",")
                    keep = [header.index(c) for c in columns] if all(c in header for c in columns) else []
                    classic = "\n".join(",".join(line.split(",")[j] for j in keep) if line else ""
                                        for line in tube_csv).encode()
                    error = csv_difference(page_csv, classic) if keep else "columns differ"
                    check("the tube file's run stores the batch program's floats", error is None,
                          error or "")
                else:
                    check("the tube file's run stores the batch program's floats", False, "no file")

                # A sweep against the batch program's table.
                run([batch, "--save-params", native("defaults.lwf")])
                driver.execute_script("arguments[0].value = ''; arguments[0].hidden = false;", opener)
                opener.send_keys(native("defaults.lwf"))
                driver.execute_script("arguments[0].hidden = true;", opener)
                wait_status(driver, "Готово")
                driver.find_element(By.ID, "sweep").click()
                driver.execute_script("""
                    document.getElementById('sweep-variable').value = 'length 1';
                    document.getElementById('sweep-from').value = '1';
                    document.getElementById('sweep-to').value = '10';
                    document.getElementById('sweep-count').value = '10';
                    document.getElementById('sweep-objective').value = 'i1-max';""")
                driver.find_element(By.ID, "sweep-run").click()
                end = time.time() + 30
                while time.time() < end and driver.find_element(By.ID, "sweep-status").text == "":
                    time.sleep(0.05)
                points = driver.execute_script(
                    "return window.klystronPage.state.sweepPoints.map(p => [p.index, p.value, p.figure]);")
                points.sort()
                expected = [tuple(float(v) for v in row.split(",")[:2]) for row in sweep_table]
                got = [(v, f) for _, v, f in points]
                same = len(got) == len(expected) and all(
                    abs(a[0] - b[0]) < 1e-9 and abs(a[1] - b[1]) <= 1e-7 * max(1, abs(b[1]))
                    for a, b in zip(got, expected))
                check("the sweep's figures are the batch program's", same, f"{got[:3]} against {expected[:3]}")
            finally:
                driver.quit()
                server.terminate()
                server.wait()

        # The page in the browser's language when the address names none
        # (headless Chromium's is en-US); the switch shows it in the other
        # and keeps the choice for the next visit.
        server, url = serve(page, False)
        driver = start_browser(downloads)
        try:
            driver.get(url + "?size=600x414")
            browser = driver.execute_script("return navigator.language;")
            english = not browser.lower().startswith("ru")
            check(f"the page follows the browser's language ({browser})",
                  wait_status(driver, "Done" if english else "Готово"))
            if english:
                check("its buttons in English", driver.find_element(By.ID, "open").text == "Open...",
                      driver.find_element(By.ID, "open").text)
                set_form(driver, {("--particles", None): "600"})
                m = wait_message(driver)
                check("a refusal in English, worded by the module",
                      m == ("Input error...", "The value 600 is outside the range [12..500]"), repr(m))
                driver.find_element(By.ID, "params-cancel").click()
                shot(driver, "web-english.png")
            other = "ru" if english else "en"
            driver.execute_script(
                "const s = document.getElementById('language'); s.value = arguments[0];"
                "s.dispatchEvent(new Event('change'));", other)
            check("the switch shows the page in the other language",
                  wait_status(driver, "Готово" if english else "Done"))
            driver.get(url + "?size=600x414")
            check("the choice is kept", wait_status(driver, "Готово" if english else "Done")
                  and driver.find_element(By.ID, "language").get_attribute("value") == other)
        finally:
            driver.quit()
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
