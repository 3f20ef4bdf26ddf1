#!/usr/bin/env python3
"""Runs every command that README.md shows in a code block, in the order it
shows them, from the top of the source tree whose trees are built.

A block is a command block when its first command names a program: one on
PATH, one that the build makes (an add_executable of the tree; they run from
build/linux-release/bin, where the README says the programs land), or a path
under scripts/ or build/. Other blocks (JSON, rules, file
lists, CMake code) are data. Each command, and each part of a chain joined
with &&, is then run according to what it is:

- ctest: with -N, so a tier is listed rather than run (the suite is running
  it already); it must list at least one test.
- scripts/run and build/embed/quorvan-embed, the README's proxies: started in
  the background until they announce "listening on", and stopped with SIGINT
  (their exit code must be 0) when the next of them starts or at the end. A
  command ending in & is started the same way and ended at the end.
- curl: run, and must print the page of the loopback web server on port
  8000, which this test serves.
- anything else: run, and must exit 0.

A few texts are replaced before a command runs (SUBSTITUTIONS), and a few
commands are not run at all (NOT_RUN), each for the reason given. A command
that fits none of these runs as it is, so a new README command fails this
test until it works or is handled here.

usage: readme_commands_test.py SOURCE_DIR SCRATCH_DIR
"""

import http.server
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

NOT_RUN = {
    "scripts/test": "runs the whole suite, this test included",
    "scripts/fuzz handle_request 300": "fuzzes for 300 s; scripts/test's fuzz stage builds the preset and runs every target",
    "cc app.c $(PKG_CONFIG_PATH=/opt/quorvan/lib/pkgconfig pkg-config --cflags --libs quorvan) -o app":
        "app.c is the reader's program; the embedding example's test compiles examples/embed through quorvan.pc this way",
}

# The README's proxies, which run until they are stopped.
PROXIES = ("scripts/run", "build/embed/quorvan-embed")

WEB_PORT = 8000
PAGE = "the README's commands reached the loopback web server\n"
READY_SECONDS = 300
COMMAND_SECONDS = 600


def substitutions(scratch):
    return [
        # Nothing is installed outside the scratch folder.
        ("/opt/quorvan", os.path.join(scratch, "opt", "quorvan")),
        # Test traffic stays on loopback.
        ("http://example.com/", f"http://127.0.0.1:{WEB_PORT}/"),
        # The --check example reads the README's first configuration document.
        (" run.json", " " + os.path.join(scratch, "run.json")),
    ]


def code_blocks(text):
    """Yields (line number, [lines]) for every fenced shell block and every
    indented block of the Markdown text."""
    lines = text.split("\n")
    i = 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^(```+|~~~+)\s*(\S*)", line)
        if fence:
            start, marker, language = i + 1, fence.group(1), fence.group(2)
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith(marker):
                body.append(lines[i])
                i += 1
            if language in ("", "sh", "bash", "shell", "console"):
                yield start + 1, body
            previous_blank = False
        elif previous_blank and line.startswith("    ") and line.strip():
            start = i + 1
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            yield start, body
            previous_blank = True
            continue
        else:
            previous_blank = not line.strip()
        i += 1


def commands_of(body):
    """The block's commands: backslash continuations joined, comments and
    blank lines left out."""
    commands, pending = [], ""
    for line in body:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        command = (pending + line).strip()
        pending = ""
        if command and not command.startswith("#"):
            commands.append(command)
    return commands


def program_of(command):
    words = shlex.split(command, comments=True)
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        words.pop(0)
    return words[0] if words else ""


def built_programs(source_dir):
    """The names of the programs the build makes, from its add_executable calls."""
    names = set()
    for folder, _, files in os.walk(source_dir):
        if "CMakeLists.txt" in files and not os.path.relpath(folder, source_dir).startswith(("build", ".")):
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as lists:
                names.update(re.findall(r"add_executable\(\s*([A-Za-z0-9_.-]+)", lists.read()))
    return names


def is_command_block(commands, programs):
    if not commands:
        return False
    try:
        program = program_of(commands[0])
    except ValueError:
        return False
    return program.startswith(("scripts/", "build/")) or program in programs or shutil.which(program) is not None


class LoopbackPage(http.server.BaseHTTPRequestHandler):
    """Answers every GET with the page, whether the target is in origin form
    or in the absolute form a proxy forwards."""

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path).path or "/"
        if target != "/":
            self.send_error(404)
            return
        body = PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Background:
    def __init__(self, command, env, source_dir, log_path):
        self.command = command
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(["bash", "-c", command], cwd=source_dir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)

    def output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def wait_ready(self):
        deadline = time.monotonic() + READY_SECONDS
        while time.monotonic() < deadline:
            if "listening on" in self.output():
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.2)
        return False

    def stop(self):
        """SIGINT, as Ctrl-C sends it; SIGKILL after 15 s. Returns the exit code."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
        return self.process.returncode


class Run:
    def __init__(self, source_dir, scratch):
        self.source_dir = source_dir
        self.scratch = scratch
        self.env = dict(os.environ)
        self.env["PATH"] = os.path.join(source_dir, "build", "linux-release", "bin") + os.pathsep + self.env["PATH"]
        self.proxy = None
        self.others = []
        self.failures = []
        self.count = 0

    def fail(self, command, why):
        self.failures.append(f"{command}\n    {why}")
        print(f"FAIL: {command}\n    {why}", flush=True)

    def run(self, command):
        for old, new in substitutions(self.scratch):
            command = command.replace(old, new)
        parts = [part.strip() for part in command.split(" && ")]
        for part in parts:
            if not self.run_one(part):
                return

    def run_one(self, command):
        self.count += 1
        log_path = os.path.join(self.scratch, f"command-{self.count}.log")
        program = program_of(command)
        if command.endswith("&"):
            self.others.append(self.start(command[:-1].strip(), log_path))
            return self.others[-1] is not None
        if program in PROXIES:
            self.stop_proxy()
            self.proxy = self.start(command, log_path)
            return self.proxy is not None
        if program == "ctest":
            command = shlex.join(shlex.split(command, comments=True) + ["-N"])
        print(f"run: {command}", flush=True)
        try:
            result = subprocess.run(["bash", "-c", command], cwd=self.source_dir, env=self.env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=COMMAND_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(command, f"still running after {COMMAND_SECONDS} s")
            return False
        output = (result.stdout + result.stderr).decode(errors="replace")
        with open(log_path, "w") as log:
            log.write(output)
        if result.returncode != 0:
            self.fail(command, f"exit code {result.returncode}:\n{output[-3000:]}")
            return False
        if program == "ctest":
            listed = re.search(r"Total Tests: ([0-9]+)", output)
            if not listed or int(listed.group(1)) == 0:
                self.fail(command, f"lists no test:\n{output[-2000:]}")
                return False
        if program == "curl" and result.stdout.decode(errors="replace") != PAGE:
            self.fail(command, f"fetched something other than the page:\n{output[-2000:]}")
            return False
        return True

    def start(self, command, log_path):
        print(f"start: {command}", flush=True)
        background = Background(command, self.env, self.source_dir, log_path)
        if not background.wait_ready():
            background.stop()
            self.fail(command, f"did not announce 'listening on' within {READY_SECONDS} s:\n{background.output()[-3000:]}")
            return None
        return background

    def stop_proxy(self):
        if self.proxy is None:
            return
        code = self.proxy.stop()
        print(f"stopped: {self.proxy.command}: exit code {code}", flush=True)
        if code != 0:
            self.fail(self.proxy.command, f"exit code {code} after SIGINT:\n{self.proxy.output()[-3000:]}")
        self.proxy = None

    def stop_all(self):
        self.stop_proxy()
        for other in self.others:
            if other is not None:
                other.stop()


def main():
    source_dir, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as readme:
        blocks = list(code_blocks(readme.read()))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", WEB_PORT), LoopbackPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    run = Run(source_dir, scratch)
    configurations = [body for _, body in blocks if body and body[0].startswith("{")]
    with open(os.path.join(scratch, "run.json"), "w") as config:
        json.dump(json.loads("\n".join(configurations[0])), config)

    programs = built_programs(source_dir)
    not_run_seen = set()
    try:
        for line, body in blocks:
            commands = commands_of(body)
            if not is_command_block(commands, programs):
                print(f"README.md:{line}: data, not commands: {body[0][:60] if body else ''}", flush=True)
                continue
            for command in commands:
                if command in NOT_RUN:
                    not_run_seen.add(command)
                    print(f"not run: {command}: {NOT_RUN[command]}", flush=True)
                else:
                    run.run(command)
    finally:
        run.stop_all()
        server.shutdown()

    # A stale entry would hide nothing but mislead the next reader.
    for command in NOT_RUN.keys() - not_run_seen:
        run.fail(command, "listed as not run, but the README no longer shows it")
    if run.failures:
        print(f"{len(run.failures)} README command(s) failed; their output is in {scratch}", flush=True)
        return 1
    shutil.rmtree(scratch)
    print(f"ok: {run.count} README commands ran, {len(not_run_seen)} listed as not run", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
