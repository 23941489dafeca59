"""A private tmux server with one pane running tarnova, for end-to-end tests.

Every Pane owns a fresh temporary directory holding the server's socket, the
working directory the program runs in (fixtures go there) and a state
directory the wrapper shell writes to: the terminal modes before and after
the run, the exit status and the program's process id. Waits poll the pane
every POLL_INTERVAL seconds until the expected state shows or a deadline
passes, instead of sleeping a fixed time for the program to catch up (only a
test that checks something stays as it is for a while sleeps on purpose).
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time

# The tmux the build found, or the one on PATH.
TMUX = os.environ.get("TARNOVA_TEST_TMUX") or shutil.which("tmux") or "tmux"

DEFAULT_TIMEOUT = 10.0
POLL_INTERVAL = 0.02


_open_panes = set()


def close_all():
    for pane in list(_open_panes):
        pane.close()


class PaneError(AssertionError):
    """A wait that ran out, reported with what the pane showed instead."""


def _terminal_type():
    # tmux's own entry when this host knows it; the older generic one if not.
    for name in ("tmux-256color", "screen-256color", "screen"):
        if shutil.which("infocmp"):
            found = subprocess.run(["infocmp", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if found.returncode == 0:
                return name
        else:
            for root in ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"):
                if os.path.exists(os.path.join(root, name[0], name)):
                    return name
    return "screen"


TERMINAL_TYPE = _terminal_type()


class Pane:
    def __init__(self, binary, width=80, height=25, environment=None):
        self.binary = binary
        self.root = tempfile.mkdtemp(prefix="tarnova-tmux-")
        self.socket = os.path.join(self.root, "sock")
        self.work = os.path.join(self.root, "work")
        self.state = os.path.join(self.root, "state")
        os.mkdir(self.work)
        os.mkdir(self.state)
        self.width = width
        self.height = height
        self.environment = dict(environment or {})
        self.bell_log = os.path.join(self.state, "bells")
        self.raw_log = os.path.join(self.state, "raw")
        self.started = False

    # ----- set-up and tear-down ---------------------------------------------

    def write(self, name, data):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.work))

    def _server_environment(self):
        # A clean environment: the locale and terminal settings of whoever
        # runs the suite must not leak into the pane.
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.root,
            "LANG": "C.UTF-8",
            "TMPDIR": self.root,
        }
        return env

    def tmux(self, *args, check=True):
        result = subprocess.run(
            [TMUX, "-S", self.socket, "-f", "/dev/null", *args],
            env=self._server_environment(),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=DEFAULT_TIMEOUT,
        )
        if check and result.returncode != 0:
            raise PaneError("tmux %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def start(self, capture_output=False, command=None, capture_stderr=False, after=""):
        """Starts the server and runs the program in the wrapper shell (or,
        given `command`, that shell command instead). `capture_stderr` sends
        the program's standard error to state/stderr; `after` is shell text
        run once the program has ended, before the pane goes idle."""
        env_words = " ".join(shlex.quote("%s=%s" % item) for item in sorted(self.environment.items()))
        state = shlex.quote(self.state)
        # The inner shell records its own id and then becomes the program, so
        # that the id is the program's.
        launch = "%s sh -c 'echo $$ > %s/pid; exec \"$0\"' %s%s" % (
            ("env " + env_words) if env_words else "",
            state,
            shlex.quote(self.binary),
            (" 2> %s/stderr" % state) if capture_stderr else "",
        )
        # The shell traps SIGINT, SIGQUIT and SIGTSTP, so that Ctrl-C, Ctrl-\
        # and Ctrl-Z, which reach the whole foreground group, leave it running
        # to record the outcome; the program still starts with the default
        # actions.
        script = (
            "trap : INT QUIT TSTP; stty -g > {state}/before; {launch}; status=$?; "
            "stty -g > {state}/after; echo $status > {state}/status; "
            'echo "EXIT=$status"; {after} exec sleep 600'
        ).format(state=state, launch=launch, after=(after + ";") if after else "")
        if command is not None:
            script = command
        hook = "run-shell 'echo bell >> %s'" % shlex.quote(self.bell_log)
        commands = [
            "start-server", ";",
            "set", "-g", "default-terminal", TERMINAL_TYPE, ";",
            "set", "-g", "history-limit", "2000", ";",
            "set", "-g", "monitor-bell", "on", ";",
            "set-hook", "-g", "alert-bell", hook, ";",
            "set-environment", "-g", "LANG", "C.UTF-8", ";",
            "new-session", "-d", "-s", "run", "-x", str(self.width), "-y", str(self.height),
            "-c", self.work, "/bin/sh", "-c", script, ";",
            # Only sizes set here count, never a client's. (Set before the
            # first session exists, this option stops the tmux 3.3 server.)
            "set", "-g", "window-size", "manual",
        ]
        if capture_output:
            commands += [";", "pipe-pane", "-o", "-t", "run", "cat >> %s" % shlex.quote(self.raw_log)]
        _open_panes.add(self)
        self.started = True
        self.tmux(*commands)

    def close(self):
        if self.started:
            self.started = False
            try:
                self.tmux("kill-server", check=False)
            except subprocess.TimeoutExpired:
                pass
        _open_panes.discard(self)
        shutil.rmtree(self.root, ignore_errors=True)

    # ----- looking at the pane ----------------------------------------------

    def rows(self):
        """The visible rows, trailing blanks removed, always `height` of them."""
        text = self.tmux("capture-pane", "-p", "-t", "run")
        rows = text.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        rows += [""] * (self.height - len(rows))
        return [r.rstrip(" ") for r in rows]

    def styled_rows(self):
        """The visible rows with their attributes as SGR sequences."""
        return self.tmux("capture-pane", "-p", "-e", "-N", "-t", "run").split("\n")

    def all_rows(self):
        """Scrolled-off history and the visible rows, trailing blank rows dropped."""
        text = self.tmux("capture-pane", "-p", "-S", "-", "-E", "-", "-t", "run")
        rows = [r.rstrip(" ") for r in text.split("\n")]
        while rows and rows[-1] == "":
            rows.pop()
        return rows

    def info(self, fmt):
        return self.tmux("display-message", "-p", "-t", "run", fmt).rstrip("\n")

    def cursor(self):
        """0-based column and row of the cursor."""
        x, y = self.info("#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def size(self):
        w, h = self.info("#{pane_width} #{pane_height}").split()
        return int(w), int(h)

    def alternate_screen(self):
        return self.info("#{alternate_on}") == "1"

    def cursor_shown(self):
        return self.info("#{cursor_flag}") == "1"

    def tty(self):
        return self.info("#{pane_tty}")

    def bells(self):
        try:
            with open(self.bell_log) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def raw_output(self):
        try:
            with open(self.raw_log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def title(self):
        return self.info("#{pane_title}")

    def state_file(self, name):
        try:
            with open(os.path.join(self.state, name)) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def program_pid(self):
        pid = self.wait_for(lambda: self.state_file("pid"), "the program's process id")
        return int(pid)

    # ----- input ------------------------------------------------------------

    def type(self, text):
        """Sends text as typed characters, never as key names."""
        self.tmux("send-keys", "-t", "run", "-l", text)

    def keys(self, *names):
        """Sends keys by tmux name: Enter, BSpace, DC, Left, C-End, C-k ..."""
        self.tmux("send-keys", "-t", "run", *names)

    def raw(self, data):
        """Sends bytes exactly as given, as a terminal would send them."""
        self.tmux("send-keys", "-t", "run", "-H", *["%02x" % b for b in data])

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "run", "-x", str(width), "-y", str(height))

    # ----- waiting ----------------------------------------------------------

    def wait_for(self, probe, what, timeout=DEFAULT_TIMEOUT):
        """Polls probe() until it gives something true and returns it."""
        deadline = time.monotonic() + timeout
        while True:
            value = probe()
            if value:
                return value
            if time.monotonic() > deadline:
                raise PaneError("timed out after %.0f s waiting for %s; the pane shows:\n%s"
                                % (timeout, what, self.picture()))
            time.sleep(POLL_INTERVAL)

    def wait_rows(self, expected, what, first=1, timeout=DEFAULT_TIMEOUT, cursor=None):
        """Waits until the rows from `first` (1-based) read exactly `expected`
        and, when given, the cursor stands at `cursor` (1-based column, row)."""
        expected = list(expected)

        def probe():
            rows = self.rows()
            if rows[first - 1:first - 1 + len(expected)] != expected:
                return None
            if cursor is not None:
                x, y = self.cursor()
                if (x + 1, y + 1) != tuple(cursor):
                    return None
            return rows

        try:
            return self.wait_for(probe, what, timeout)
        except PaneError as e:
            rows = self.rows()
            lines = [str(e), "rows %d.. expected:" % first]
            lines += ["  %2d |%s|" % (first + i, r) for i, r in enumerate(expected)]
            if cursor is not None:
                x, y = self.cursor()
                lines.append("cursor expected at column %d row %d, is at column %d row %d"
                             % (cursor[0], cursor[1], x + 1, y + 1))
            del rows
            raise PaneError("\n".join(lines)) from None

    def wait_text(self, text, what=None, timeout=DEFAULT_TIMEOUT):
        """Waits until some visible row holds `text`; returns its 1-based number."""
        def probe():
            for i, row in enumerate(self.rows()):
                if text in row:
                    return i + 1
            return None
        return self.wait_for(probe, what or repr(text), timeout)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the wrapper's EXIT= row and returns the exit status."""
        self.wait_for(lambda: self.state_file("status") is not None and
                      any(r.startswith("EXIT=") for r in self.all_rows()),
                      "the program to exit", timeout)
        return int(self.state_file("status"))

    def picture(self):
        try:
            rows = self.rows()
        except Exception as e:  # the server itself may be gone
            return "  (no picture: %s)" % e
        return "\n".join("  %2d |%s|" % (i + 1, r) for i, r in enumerate(rows))
