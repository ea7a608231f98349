#!/usr/bin/python3
"""The browser edition's speed against the desktop's, on the worst case (the
largest set: 500 particles, 10 resonators, 20 harmonics, 2000 points per
tube, small modulation) and on the defaults.

    web/bench/web_bench.py PAGE_DIR KLYSTRON_BATCH [REPEATS]

For each case: the page in headless Chromium without cross-origin isolation
(one thread) and with it (threads by the size of the work, up to every core),
each run timed from the page's request to the results being in the page;
and klystron-batch --threads 1 and --threads (every core), timed as whole
processes (start-up included, a few milliseconds).  The ratios mean
something only on a machine that is otherwise idle.  Prints the median
of REPEATS runs (default 3) after one warm-up run, and the ratios.
"""

import os
import statistics
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

WORST = {"--particles": "500", "--resonators": "10", "--harmonics": "20", "--points": "2000",
         **{f"--am={k}": "0.02" for k in range(1, 10)}}
CASES = {"worst case": WORST, "defaults": {}}


def batch_args(case):
    args = []
    for option, value in case.items():
        # "--am=1": "0.02" is the batch program's --am=1=0.02.
        args += [option + "=" + value] if "=" in option else [option, value]
    return args


def native_seconds(batch, case, threads, repeats):
    args = [batch, *batch_args(case), "--quiet"]
    if threads:
        args += ["--threads", str(threads)]
    times = []
    for i in range(repeats + 1):
        t = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        if i:
            times.append(time.perf_counter() - t)
    return statistics.median(times)


def page_seconds(page, case, isolated, repeats):
    args = ["/usr/bin/python3", os.path.join(page, "serve.py"), "--port", "0", page]
    if not isolated:
        args.insert(2, "--no-isolation")
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu"):
        options.add_argument(a)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url + "?size=600x414")
        driver.set_script_timeout(600)
        times = []
        for i in range(repeats + 1):
            ms = driver.execute_async_script("""
                const [changes, done] = arguments;
                const wait = () => {
                    const p = window.klystronPage;
                    if (!p || p.state.running) { setTimeout(wait, 20); return; }
                    const inputs = [...document.querySelectorAll('#params-form input')];
                    p.api.kl_set_defaults();
                    const texts = p.api.kl_form_texts().split('\\n');
                    inputs.forEach((e, i) => {
                        const key = e.dataset.option + (e.dataset.tube !== undefined ? '=' + (Number(e.dataset.tube) + 1) : '');
                        if (key in changes) texts[i] = changes[key];
                    });
                    const r = JSON.parse(p.api.kl_apply_form(texts.join('\\n')));
                    if (!r.ok) { done(-1); return; }
                    p.state.lastRunMs = undefined;
                    const go = () => {
                        if (p.state.lastRunMs !== undefined && !p.state.running) done(p.state.lastRunMs);
                        else setTimeout(go, 5);
                    };
                    p.startRun();
                    go();
                };
                wait();""", case)
            if ms < 0:
                raise RuntimeError("the page refused the set")
            if i:
                times.append(ms / 1000)
        threads = driver.execute_script("return window.klystronPage.state.threads;")
        return statistics.median(times), threads
    finally:
        driver.quit()
        server.terminate()


def main():
    page, batch = sys.argv[1:3]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    print(f"cores: {os.cpu_count()}; median of {repeats} after a warm-up run")
    for name, case in CASES.items():
        n1 = native_seconds(batch, case, 1, repeats)
        na = native_seconds(batch, case, os.cpu_count(), repeats)
        p1, _ = page_seconds(page, case, False, repeats)
        pa, threads = page_seconds(page, case, True, repeats)
        print(f"{name}: native 1 thread {n1:.3f} s, page 1 thread {p1:.3f} s: {p1 / n1:.2f}x; "
              f"native all cores {na:.3f} s, page with threads ({threads}) {pa:.3f} s: {pa / na:.2f}x")


if __name__ == "__main__":
    main()
