#!/usr/bin/env python3
"""Times the whole installation through the installer's real window against the same steps by hand.

  e2e_bench.py <installer> <link> <md5> <work folder> <runs> <start-up runs>

Run by bench/e2e/run.sh with DISPLAY on a private X server and the demo link service at <link>.
Each installer run starts the installer in a home of its own, clicks "立即安装" once its first frame
is on the display, and takes the time until the installation is recorded (the finished page is
selected right before that record is written). The other side runs `curl -o pkg && md5sum pkg &&
./pkg` with the arguments the installer itself gave the package, into the same folder. The results
are printed as "key value" lines, one a line, for run.sh's table.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

INSTALL_BUTTON = (300, 261)  # "立即安装" in the main window's 600 x 400 markup
CLOSE_BUTTON = (577, 24)  # the close button; on the finished page it ends the installer at once
PACKAGE_NAME = "__Package_lumetravox.exe"
INSTALL_TIMEOUT_S = 180
CLICK_PATIENCE_S = 2
CLICK_ATTEMPTS = 5
FIRST_FRAME = re.compile(r"first frame of .* on the display .*\(CLOCK_MONOTONIC ([0-9.]+) ms\)")
# The installer's phases, each named with the line of its log that ends it, for the profile of a run;
# the last one runs to the finished page. The setup's own end is no mark: its line comes only after
# the package has been deleted, by when the window may already show the finished page.
PHASES = (("click to download start", "DL_CODE_START"), ("transfer", "end download"),
          ("MD5 check after the transfer", "DOWNLOAD_SUCCESS"))


def now():
    return time.monotonic()


class Home:
    """The private home both sides run in; wiped before every run, so no run sees another's records."""

    def __init__(self, work):
        self.root = os.path.join(work, "home")
        self.env = dict(os.environ)
        self.env.update(HOME=self.root, XDG_CONFIG_HOME=self.root + "/.config",
                        XDG_DATA_HOME=self.root + "/.local/share", XDG_CACHE_HOME=self.root + "/.cache",
                        XDG_RUNTIME_DIR=self.root + "/run", APPDATA=self.root + "/appdata",
                        TMPDIR=self.root + "/tmp")
        self.registry = self.root + "/.config/VemraSoft/registry.ini"

    def wipe(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for folder in ("run", "tmp", ".config", ".local/share", "appdata"):
            os.makedirs(os.path.join(self.root, folder), mode=0o700, exist_ok=True)
        os.chmod(self.root + "/run", 0o700)

    def recorded_folder(self):
        try:
            with open(self.registry, encoding="utf-8") as f:
                for line in f:
                    if line.startswith("InstallPath="):
                        return line.split("=", 1)[1].strip()
        except OSError:
            pass
        return None


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def package_arguments(pid):
    """The argument list of the installer's setup package while it runs, else None."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children = f.read().split()
        except OSError:
            continue
        for child in children:
            try:
                with open("/proc/%s/cmdline" % child, "rb") as f:
                    argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0")[:-1]]
            except OSError:
                continue
            if argv and os.path.basename(argv[0]) == PACKAGE_NAME:
                return argv[1:]
    return None


ENTRY_START = re.compile(r"(?=<P\d+><T\d+><)")
LOG_STAMP = re.compile(r"^<P\d+><T\d+><(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})>")


def written_at(text, arrival):
    """When the installer wrote a log line, on this script's clock: the line's own local time (to the
    millisecond) is exact where the arrival of the line here can lag behind a busy machine."""
    stamp = LOG_STAMP.match(text)
    if not stamp:
        return arrival
    fields = [int(f) for f in stamp.groups()]
    wall = time.mktime((*fields[:6], 0, 0, -1)) + fields[6] / 1000.0
    return wall - (time.time() - time.monotonic())


class LogReader(threading.Thread):
    """Reads the installer's log as it comes, with the time each line was written."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []  # (arrival, text)
        self.lock = threading.Lock()

    def run(self):
        for raw in iter(self.stream.readline, b""):
            with self.lock:
                arrival = now()
                # A statement without a line end of its own runs on into the next one.
                for text in ENTRY_START.split(raw.decode("utf-8", "replace").rstrip("\r\n")):
                    if text:
                        self.lines.append((written_at(text, arrival), text))

    def first(self, pattern):
        with self.lock:
            for arrival, text in self.lines:
                match = re.search(pattern, text)
                if match:
                    return arrival, match
        return None

    def text(self):
        with self.lock:
            return "\n".join(text for _, text in self.lines)


def xdotool(*args, timeout=20):
    """What xdotool printed; nothing when it did not finish in time."""
    try:
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return ""


class Installer:
    """One installer process on the private display."""

    def __init__(self, program, link, home):
        home.wipe()
        self.started = now()
        self.process = subprocess.Popen([program, "-downloadurl=" + link, "-isenableappsensors=false"],
                                        env=home.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = LogReader(self.process.stderr)
        self.log.start()
        self.window = None

    def wait_for_window(self):
        """Seconds from process start to the first frame on the display; None when it never came."""
        deadline = now() + 20
        while now() < deadline and self.process.poll() is None:
            found = self.log.first(FIRST_FRAME)
            if found:
                windows = xdotool("search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)).split()
                self.window = windows[0] if windows else None
                return float(found[1].group(1)) / 1000.0 - self.started if self.window else None
            time.sleep(0.002)
        return None

    def click(self, point):
        xdotool("mousemove", "--window", self.window, str(point[0]), str(point[1]), "click", "1")

    def close(self):
        """Clicks the close button until the installer ends (a few times at most); its exit code."""
        for _ in range(CLICK_ATTEMPTS):
            self.click(CLOSE_BUTTON)
            try:
                self.process.wait(CLICK_PATIENCE_S)
                break
            except subprocess.TimeoutExpired:
                pass
        return self.end(1)

    def end(self, timeout=10):
        """The exit code, killing the installer when it does not end in time."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        finally:
            self.log.join(5)


def fail(message, installer=None):
    sys.stderr.write("e2e bench: %s\n" % message)
    if installer:
        if installer.process.poll() is None:
            installer.process.kill()
            installer.end()
        sys.stderr.write(installer.log.text()[-4000:] + "\n")
    sys.exit(1)


def install_through_window(program, link, home, want_arguments=False):
    """One installation by clicking; its figures, and the package's arguments when asked for."""
    installer = Installer(program, link, home)
    first_frame = installer.wait_for_window()
    if first_frame is None:
        fail("the installer's window did not appear", installer)
    time.sleep(0.3)  # the window takes input once it has been mapped and focused
    # A click can land while the window is still being placed; it is repeated when nothing started,
    # and the run is timed from the click that started the installation.
    clicks = [now()]
    installer.click(INSTALL_BUTTON)
    arguments, peak, folder, started = None, 0, None, None
    deadline = clicks[0] + INSTALL_TIMEOUT_S
    while now() < deadline and installer.process.poll() is None:
        started = started or installer.log.first("DL_TYPE=")
        if not started and now() > clicks[-1] + CLICK_PATIENCE_S:
            if len(clicks) == CLICK_ATTEMPTS:
                fail("clicks on \"立即安装\" started no installation", installer)
            clicks.append(now())
            installer.click(INSTALL_BUTTON)
        peak = max(peak, peak_kib(installer.process.pid))
        if want_arguments and arguments is None:
            arguments = package_arguments(installer.process.pid)
        folder = home.recorded_folder()
        if folder:
            break
        time.sleep(0.002)
    finished = now()
    if not folder or not started:
        fail("the installation was not recorded", installer)
    clicked = max(c for c in clicks if c <= started[0])
    peak = max(peak, peak_kib(installer.process.pid))
    if not os.path.isfile(os.path.join(folder, "lumetravox.exe")):
        fail("the product is missing from " + folder, installer)
    code = installer.close()
    if code != 0:
        fail("the installer ended with %s after the installation" % code, installer)
    phases, since = {}, clicked
    for name, marker in PHASES:
        found = installer.log.first(re.escape(marker))
        phases[name] = max(found[0] - since, 0.0) if found else None
        since = found[0] if found else since
    phases["setup package, to the finished page"] = finished - since
    return dict(seconds=finished - clicked, first_frame=first_frame, peak_kib=peak, folder=folder,
                arguments=arguments, phases=phases)


def start_up_only(program, link, home):
    """Process start to the first frame, for a closer median of the start-up."""
    installer = Installer(program, link, home)
    first_frame = installer.wait_for_window()
    if first_frame is None:
        fail("the installer's window did not appear", installer)
    installer.process.terminate()
    installer.end(5)
    return first_frame


def install_by_hand(link, md5, home, folder, arguments):
    """curl -o pkg && md5sum pkg && ./pkg, timed step by step."""
    home.wipe()
    os.makedirs(folder, exist_ok=True)
    package = os.path.join(folder, PACKAGE_NAME)
    steps = {}
    start = now()
    subprocess.run(["curl", "-sSfL", "-o", package, link], check=True, env=home.env)
    steps["curl -o"] = now() - start
    digest = subprocess.run(["md5sum", package], check=True, capture_output=True, text=True, env=home.env)
    steps["md5sum"] = now() - start - sum(steps.values())
    if digest.stdout.split()[0] != md5:
        fail("the downloaded package has the MD5 " + digest.stdout.split()[0])
    os.chmod(package, 0o755)
    run = subprocess.run([package, *arguments], capture_output=True, env=home.env)
    steps["./pkg"] = now() - start - sum(steps.values())
    seconds = now() - start
    if run.returncode != 0 or b"State=Success" not in run.stdout:
        fail("the package failed by hand: " + run.stdout.decode("utf-8", "replace")[-2000:])
    if not os.path.isfile(os.path.join(folder, "lumetravox.exe")):
        fail("the package installed nothing into " + folder)
    os.unlink(package)  # as the installer deletes it once setup has ended
    return dict(seconds=seconds, steps=steps)


def main():
    program, link, md5, work = sys.argv[1:5]
    runs, start_ups = int(sys.argv[5]), int(sys.argv[6])
    home = Home(work)
    # An untimed run of each side first: the package in the page cache, the fonts cache filled, and
    # the installer's own arguments for the package seen.
    warm = install_through_window(program, link, home, want_arguments=True)
    arguments = warm["arguments"]
    if arguments is None:
        fail("the setup package's arguments could not be seen while it ran")
    folder = warm["folder"]
    if not os.path.realpath(folder).startswith(os.path.realpath(home.root) + "/"):
        fail("the default install folder %s lies outside the private home" % folder)
    install_by_hand(link, md5, home, folder, arguments)

    window_runs, hand_runs = [], []
    for _ in range(runs):
        # Alternated, so both sides meet the same machine.
        window_runs.append(install_through_window(program, link, home))
        hand_runs.append(install_by_hand(link, md5, home, folder, arguments))
    first_frames = [r["first_frame"] for r in window_runs]
    first_frames += [start_up_only(program, link, home) for _ in range(start_ups)]
    home.wipe()

    window_s = statistics.median(r["seconds"] for r in window_runs)
    hand_s = statistics.median(r["seconds"] for r in hand_runs)
    print("package_arguments %s" % " ".join(arguments))
    print("install_folder %s" % folder)
    print("window_s %.3f" % window_s)
    print("window_runs_s %s" % " ".join("%.3f" % r["seconds"] for r in window_runs))
    print("hand_s %.3f" % hand_s)
    print("hand_runs_s %s" % " ".join("%.3f" % r["seconds"] for r in hand_runs))
    print("ratio %.3f" % (window_s / hand_s))
    print("peak_mib %.1f" % (max(r["peak_kib"] for r in window_runs) / 1024.0))
    print("first_frame_ms %.1f" % (statistics.median(first_frames) * 1000))
    print("first_frame_range_ms %.1f %.1f" % (min(first_frames) * 1000, max(first_frames) * 1000))
    print("first_frame_samples %d" % len(first_frames))
    # The profile of the median run of each side: where the time goes.
    middle = sorted(window_runs, key=lambda r: r["seconds"])[len(window_runs) // 2]
    for name, took in middle["phases"].items():
        print("window_phase %s|%s" % (name, "-" if took is None else "%.3f" % took))
    middle = sorted(hand_runs, key=lambda r: r["seconds"])[len(hand_runs) // 2]
    for name, seconds in middle["steps"].items():
        print("hand_step %s|%.3f" % (name, seconds))


if __name__ == "__main__":
    main()
