#!/usr/bin/env python3
"""Headless Chromium through quorvan-cli's mixed port, once with it as an HTTP
proxy and once as a SOCKS5 proxy. A page the access rules deny must not load,
which shows that the browser went through the proxy and not around it.

usage: mixed_front_browser_test.py QUORVAN_CLI
Exits 0 on success, 1 on failure and 77 (skipped) without Chromium."""

import http.server
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading

SKIPPED = 77
PAGE_TEXT = "served to the browser through the mixed port"
BROWSER_SECONDS = 60
LISTEN_SECONDS = 20


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = f"<html><body><p>{PAGE_TEXT}</p></body></html>".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_origin():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def start_proxy(cli, acl_file):
    proxy = subprocess.Popen(
        [cli, "--front", "mixed", "--listen", "127.0.0.1:0", "--acl", acl_file],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in proxy.stdout], daemon=True).start()
    seen = []
    while True:
        try:
            line = lines.get(timeout=LISTEN_SECONDS)
        except queue.Empty:
            proxy.kill()
            raise RuntimeError("quorvan-cli did not announce its port:\n" + "".join(seen))
        seen.append(line)
        found = re.search(r"Listening on 127\.0\.0\.1:(\d+)", line)
        if found:
            return proxy, int(found.group(1)), lines, seen


def fetch(browser, proxy_url, url):
    with tempfile.TemporaryDirectory(prefix="quorvan-browser-") as profile:
        command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--disable-quic", "--no-pings",
                   "--disable-domain-reliability", f"--user-data-dir={profile}",
                   f"--proxy-server={proxy_url}",
                   # Loopback destinations go through the proxy too.
                   "--proxy-bypass-list=<-loopback>", "--dump-dom", url]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        result = subprocess.run(command, capture_output=True, text=True, timeout=BROWSER_SECONDS)
        return result.stdout


def main():
    cli = sys.argv[1]
    browser = find_browser()
    if browser is None:
        print("skipped: chromium is not installed (scripts/bootstrap installs it)")
        return SKIPPED
    allowed, denied = start_origin(), start_origin()
    with tempfile.NamedTemporaryFile("w", suffix=".acl", delete=False) as rules:
        # The browser's own background requests are denied too, so that
        # nothing leaves loopback and no name is looked up.
        rules.write(f"deny 127.0.0.1/32 {denied.server_address[1]}\nallow 127.0.0.1/32\ndeny *\n")
    proxy, port, lines, seen = start_proxy(cli, rules.name)
    failures = []
    try:
        for scheme in ("http", "socks5"):
            proxy_url = f"{scheme}://127.0.0.1:{port}"
            for origin, expected in ((allowed, True), (denied, False)):
                url = f"http://127.0.0.1:{origin.server_address[1]}/page"
                loaded = PAGE_TEXT in fetch(browser, proxy_url, url)
                if loaded != expected:
                    failures.append(f"{url} through {proxy_url}: {'loaded' if loaded else 'did not load'}")
    finally:
        proxy.terminate()
        proxy.wait(timeout=10)
        os.unlink(rules.name)
    while not lines.empty():
        seen.append(lines.get())
    log = "".join(seen)
    denial = f"127.0.0.1:{denied.server_address[1]} (acl line 1)"
    for target in ("http2socks", "socks2socks"):
        if not re.search(rf"quorvan::{target}\] - access denied: \w+ {re.escape(denial)}", log):
            failures.append(f"no record of quorvan::{target} denying {denial}")
    if failures:
        print("\n".join(failures) + "\nquorvan-cli's output:\n" + log)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
