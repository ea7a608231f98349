#!/usr/bin/python3
"""web_kernel_bench (web/bench/kernel_bench.cpp) in headless Chromium: the
module's pair-sum kernels timed by the browser's engine, which compiles
WebAssembly differently from node's older one.  Wall time (a browser has no
processor time of its own): on a busy machine compare the lines of one run.

    web/bench/kernel_bench_chromium.py build-web/bench [REPEATS]
"""

import shutil
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


def main():
    folder = sys.argv[1]
    repeats = sys.argv[2] if len(sys.argv) > 2 else "2"
    shutil.copy(__file__.replace("kernel_bench_chromium.py", "kernel_bench.html"), folder)
    server = subprocess.Popen(
        ["/usr/bin/python3", "-m", "http.server", "-d", folder, "--bind", "127.0.0.1", "0"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    port = server.stdout.readline().split("port ")[1].split()[0]
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu"):
        options.add_argument(a)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(f"http://127.0.0.1:{port}/kernel_bench.html?repeats={repeats}")
        while not driver.execute_script("return window.done"):
            time.sleep(1)
        print("\n".join(driver.execute_script("return window.lines")))
    finally:
        driver.quit()
        server.terminate()


if __name__ == "__main__":
    main()
