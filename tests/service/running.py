# SPDX-License-Identifier: Apache-2.0
"""The service, with a plugin that does what a file says, and whom it tells."""

import contextlib
import http.server
import json
import os
import pathlib
import re
import resource
import signal
import socket
import subprocess
import threading
import time

from programs import COMMAND, LIBRARY, ProgramTest, read

SERVICE = os.environ["EM_SERVICE"]
HERE = pathlib.Path(__file__).parent
FILES = HERE.parents[1] / "service/files"

def configuration(name, **values):
    """One of configurations/, with values for its names in braces."""
    return read(HERE / f"configurations/{name}.toml").format(**values)


class Fleet(http.server.BaseHTTPRequestHandler):
    """What stands for Alertmanager: keeps what it is told."""

    told = []

    def do_POST(self):
        told = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        self.send_response(Fleet.status)
        self.end_headers()
        self.connection.shutdown(socket.SHUT_WR)
        with contextlib.suppress(OSError):
            self.rfile.read()  # who tells has the answer then, and a clock may be moved
        Fleet.told += [((self.path, self.headers["Content-Type"]), told)]

    def log_message(self, *_):
        pass


class ServiceTest(ProgramTest):
    def setUp(self):
        super().setUp()
        self.config = self.folder / "em-alertd.toml"
        self.socket = self.folder / "control"
        self.environment = {}
        self.plugin(0, "DISK OK")

    def plugin(self, status, says):
        (self.folder / "new").write_text(f"{status}\n{says}", errors="surrogateescape")
        (self.folder / "new").rename(self.folder / "says")  # at once, or a run could say the one and mean the other

    def notices(self, watchdog, traces, **environment):
        """What the service tells systemd, and when."""
        notify = self.enterContext(socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM))
        self.addCleanup(notify.shutdown, socket.SHUT_RDWR)
        notify.bind(str(self.folder / "notify"))
        self.environment |= {"NOTIFY_SOCKET": str(self.folder / "notify"), "WATCHDOG_USEC": str(watchdog),
                             "LUME_LOG_DEBUG_LEVEL": str(traces), **environment}
        heard = []

        def listen():
            with contextlib.suppress(OSError):
                for word in iter(lambda: notify.recv(100), b""):
                    heard.append((word, time.monotonic()))
        threading.Thread(target=listen, daemon=True).start()
        return heard

    def preload(self, library, **environment):
        self.environment = {"LD_PRELOAD": library, **environment,
                            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}

    def reload(self, config):
        told = self.logged().count("read again")
        self.file("em-alertd.toml", config)
        self.service.send_signal(signal.SIGHUP)
        self.awaits(lambda: self.logged().count("read again") > told)

    def fleet(self):
        fleet = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fleet)
        Fleet.told, Fleet.status = [], 200
        threading.Thread(target=fleet.serve_forever, daemon=True).start()
        self.addCleanup(fleet.server_close)
        self.addCleanup(fleet.shutdown)
        silent = self.enterContext(socket.create_server(("127.0.0.1", 0))).getsockname()[1]
        return f'[alertmanager]\nurls = ["http://u:secret@127.0.0.1:1", "http://127.0.0.1:{silent}", ' \
               f'"http://127.0.0.1:{fleet.server_port}/fleet/"]'

    def configure(self, head="", alerts="severity = 2", more="", attempts=1):
        return self.file("em-alertd.toml", configuration("disk", head=head, alerts=alerts, more=more, attempts=attempts,
                                                         folder=self.folder))

    def words(self, state="state", control="control"):
        return [SERVICE, "--config", self.config, "--socket", self.folder / control, "--state", self.folder / state,
                "--module", LIBRARY]

    def start(self, log=None, **parts):
        self.log = log or self.enterContext(open(self.folder / "log", "a"))
        if parts or not self.config.exists():
            self.configure(**parts)
        self.service = subprocess.Popen(self.words(), stderr=self.log, env=os.environ | self.environment, preexec_fn=lambda: [
            resource.setrlimit(resource.RLIMIT_NOFILE, (1000, 10000)), signal.signal(signal.SIGCHLD, signal.SIG_IGN)])
        self.addCleanup(self.end)
        self.awaits(lambda: self.service.poll() is not None or self.answers())

    def client(self):
        with contextlib.ExitStack() as unless_it_answers:
            client = unless_it_answers.enter_context(socket.socket(socket.AF_UNIX))
            client.settimeout(20)
            client.connect(str(self.socket))
            unless_it_answers.pop_all()
        return client

    def ask(self, *orders):
        """What the service answers at its socket, order by order."""
        with self.client() as client, client.makefile() as answers:
            client.sendall(b"".join(json.dumps(order).encode() + b"\n" for order in orders))
            return [json.loads(answers.readline()) for _ in orders]

    def submit(self, *names, status=2, text="failed"):
        for answer in self.ask(*({"submit": {"name": name, "status": status, "text": text}} for name in names)):
            self.assertEqual(answer["kind"], "submitted")

    def untold(self):
        """Of whom the state does not say that their mail is out."""
        return set(re.findall(r"(?m)^components/(.*)/(?:told=false|updates-due=true)$", read(self.folder / "state/registry")))

    def answers(self):
        with contextlib.suppress(OSError, ValueError):
            return self.ask({"ask": "pending"})

    def end(self, sent=signal.SIGKILL):
        self.service.send_signal(sent)
        status = self.service.wait(20)
        if sent == signal.SIGTERM:  # a sanitizer has its say then
            self.assertEqual(status, 0, self.logged())
        return status

    def run_command(self, *words):
        run = subprocess.run([COMMAND, *words], capture_output=True, text=True, timeout=60,
                             env=os.environ | {"HOME": str(self.folder)})
        return run.returncode, run.stdout + run.stderr

    def command(self, *words):
        return self.run_command("--socket", self.socket, *words)

    def status(self):
        return json.loads(self.command("--json", "status")[1])

    def component(self, name="disk"):
        return {one["name"]: one for one in self.status()["components"]}.get(name)

    def mail_server(self, *options, offline=False):
        server = self.serve(*options)
        if offline:  # the service does not run
            self.run_command("--module", LIBRARY, "set", "port", "1", server.port)
            return server
        for words in (("host", "1", "127.0.0.1"), ("port", "1", server.port), ("sender", "a@example.net"),
                      ("sender-name", "A"), ("recipients", "b@example.net")):
            self.assertEqual(self.command("set", *words)[0], 0, words)
        return server
