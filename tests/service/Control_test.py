#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Asks the service at its socket, as the operator's command does and as nobody should, and takes away what it writes to.

import base64
import contextlib
import itertools
import json
import os
import re
import resource
import signal
import socket
import subprocess
import time
import unittest

from programs import read
from running import HERE, Fleet, ServiceTest, configuration


def letters(rows):
    return re.sub(r"@(\d+)@", lambda number: "x" * int(number[1]), rows)


class Control(ServiceTest):
    def test_each_request_gets_its_reply(self):
        self.start()
        with self.client() as client, self.client() as subscriber, subscriber.makefile() as news:
            subscriber.sendall(b'{"subscribe":true}\n')
            news.readline()
            # Their replies overtake the requests' return, and the last one's line has no end.
            client.sendall(b"\n".join(b'{"request":{"OC":"0x2243","OI":%d}}' % place for place in range(100)))
            client.shutdown(socket.SHUT_WR)
            answers = client.makefile()
            told = [json.loads(answers.readline()) for _ in range(200)]
            self.submit("fan")
            news = itertools.takewhile(lambda _, end=time.monotonic() + 20: time.monotonic() < end, news)
            for kind in ("reply", "event", "component"):
                self.assertTrue(any(json.loads(line)["kind"] == kind for line in news))
        for kind in ("returned", "reply"):
            self.assertEqual([one["message"]["SIP"]["CMD"][0]["OI"] for one in told if one["kind"] == kind], [*range(100)])

    def test_each_order_is_answered_and_each_change_is_logged(self):
        self.environment = {"JOURNAL_STREAM": "1:2"}  # of the session, which writes somewhere else
        (self.folder / "state").mkdir()
        known = f"reported=true told=true status=1 since=1 text={'x' * 3000}".split()  # and the status is 3 MB long
        self.file("state/registry", "rubbish")
        self.file("state/registry.default", "".join(f"components/{i}/{what}\n" for i in range(999) for what in known))
        self.start()
        orders = [row.split(" | ") for row in letters(read(HERE / "orders")).splitlines()[1:]]
        for order, answer, _ in orders:
            self.assertRegex(json.dumps(self.ask(json.loads(order))[0]), f"^{answer}$")
        self.assertIn("/state/registry cannot be used (", self.logged())
        self.assertEqual(re.findall(r"(?m)^em-alertd: root \(process \d+\) at the control socket: (.*)$",
                                    self.logged()), [change for _, _, change in orders if change])
        self.assertNotIn("settings/1=", read(self.folder / "state/registry"))
        with self.client() as client, client.makefile() as answers:  # it is not read while it has much to read
            client.sendall(b'{"subscribe":true}\n' + b'{"ask":"status"}\n' * 3)
            self.ask(*[{"ask": "pending"}] * 9, {"check": "disk"})  # which is news
            kinds = []
            while kinds.count("status") < 3:
                kinds += [json.loads(answers.readline())["kind"]]
        kinds = []
        for place in range(101):
            client = self.enterContext(self.client())
            if place < 100:  # each is taken before the next one comes
                client.sendall(b'{"ask":"pending"}\n')
            kinds += [json.loads(client.makefile().readline())["kind"]]
        self.assertEqual((kinds, client.recv(1)), (["pending"] * 100 + ["error"], b""))

    def test_what_the_service_does_not_hear_is_not_told(self):
        for level, told in (("0", "The mail was sent; whether to everybody is not known.\n"), ("1", "The mail was sent.\n")):
            self.environment = {"LUME_LOG_DEBUG_LEVEL": level}
            self.start()
            self.mail_server()
            self.assertIn(told, self.command("test-mail")[1])
            self.end()

    def test_hostile_clients_delay_nothing(self):
        self.start(more=configuration("gate", folder=self.folder))
        self.service.send_signal(signal.SIGSTOP)
        with self.client() as greedy, self.client() as other:  # each has its turn
            greedy.sendall(b'{"ask":"status"}\n' * 100)
            other.sendall(b'{"submit":{"name":"in between","status":0}}\n')
            self.service.send_signal(signal.SIGCONT)
            self.assertIn("in between", [line for _, line in zip(range(100), greedy.makefile())][-1])
        with self.client() as endless, self.client() as deaf:
            deaf.setblocking(False)
            with contextlib.suppress(OSError):
                while True:
                    deaf.send(b'{"ask":"status"}\n' * 1000)  # and reads nothing
            with self.assertRaises(ConnectionError):  # a line without an end
                endless.sendall(b"x" * 10_000_000)
            self.plugin(2, "DISK full")
        self.awaits(lambda: (self.component() or {}).get("status") == 3)
        with self.client() as client:
            refused = letters(read(HERE / "refused").replace("@DEEP@", "[" * 61 + "]" * 61))
            client.sendall(b"".join(b'{"set":{"OC":"0x2242","OI":%d,"DA":1}}\n' % n for n in range(1000)))
            client.sendall((refused + '{"notify":131073}\n').encode())
            answers = client.makefile()
            kinds = [json.loads(answers.readline())["kind"] for _ in range(1001 + refused.count("\n"))]
            self.assertEqual(kinds, ["set"] * 1000 + ["error"] * refused.count("\n") + ["notified"])
            client.sendall(b'{"check":"gate"}\n' * 16 + b'{"ask":"status"}\n')  # each is answered, also by one result
            self.assertTrue(self.ask(*[{"ask": "pending"}] * 40) and self.file("gate", ""))  # all are read before
            self.assertEqual([json.loads(answers.readline())["kind"] for _ in range(17)], ["checked"] * 16 + ["status"])
            self.plugin(2, "DISK fuller")
            self.awaits(lambda: self.component()["text"] == "DISK fuller")
            client.sendall(b'{"ask":"pending"}\n')
            self.assertEqual(json.loads(answers.readline())["kind"], "pending")  # and no more than once
            client.sendall(b'{"ask":"%s"}\n' % (b"x" * 65536))
            self.assertRegex(answers.read(), "^[^\n]*65536 bytes[^\n]*\n$")  # and hangs up
        with self.client() as deaf, self.client() as talker, talker.makefile() as answers:
            deaf.sendall(b'{"subscribe":true}\n')
            for _ in range(2500):
                talker.sendall(b'{"submit":{"name":"in between","status":0,"text":"%s"}}\n' % (b'\\"' * 990))
                answers.readline()
            self.assertLess(sum(map(len, iter(lambda: deaf.recv(1 << 20), b""))), 5 << 20)  # it is hung up on
        self.awaits(lambda: self.component("limit")["text"] == "1000")
        self.assertEqual(*resource.prlimit(self.service.pid, resource.RLIMIT_NOFILE, (20, 10000)))
        [self.enterContext(self.client()) for _ in range(60)]
        for what in (f"no connection can be taken at {self.socket}", "disk: /bin/sh cannot be started"):
            self.awaits(lambda: f"{what}: Too many open files" in self.logged())
        resource.prlimit(self.service.pid, resource.RLIMIT_NOFILE, (200, 10000))
        self.awaits(lambda: self.answers() and self.component()["status"] == 3)

    def test_two_services_do_not_meet(self):
        self.start()
        subprocess.run(["mount", "--bind", HERE / "group", "/etc/group"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/etc/group"], check=True)
        for state, control, reason in (("state", "other", "another service keeps its state in"),
                                       ("other", "control", "another service answers at"),
                                       ("other", "says", "something else than a socket has this name"),
                                       ("other", "x" * 100, "the path of the socket is too long"),
                                       ("other", "group", "group: Invalid argument")):  # no group of this machine
            run = subprocess.run(self.words(state, control), capture_output=True, text=True, timeout=20)
            self.assertEqual((run.returncode, reason in run.stderr), (1, True), run.stderr)
        self.service.send_signal(signal.SIGSTOP)
        with self.assertRaises(BlockingIOError):  # too many wait for it
            [self.client().close() for _ in range(99)]
        self.assertEqual(subprocess.run(self.words("other"), timeout=20).returncode, 1)
        self.service.send_signal(signal.SIGCONT)
        self.assertEqual([path.stat().st_mode & 0o777 for path in (self.socket, self.folder / "state")], [0o660, 0o700])
        self.assertEqual(read(self.folder / "says"), "0\nDISK OK")
        self.file("foreign", "of somebody else").rename(self.socket)
        self.end(signal.SIGTERM)
        self.assertTrue(self.socket.exists())

    def test_nobody_has_to_read_the_log(self):
        reader, log = os.pipe()
        os.close(reader)
        self.addCleanup(os.close, log)
        self.start(log)
        self.submit("fan")
        self.service.terminate()
        self.assertEqual((self.service.wait(20), self.socket.exists()), (0, False))

    def test_what_cannot_be_written_is_told_once(self):
        os.mkdir(self.folder / "full")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "none", self.folder / "full"], check=True)
        self.addCleanup(subprocess.run, ["umount", self.folder / "full"], check=True)
        (self.folder / "full/filler").write_text("x" * 4096)
        (self.folder / "state").symlink_to("full")
        self.start(more=f'[metrics]\ntextfile = "{self.folder}/full/metrics"')
        self.submit("a", "b", "c")
        told = [f"cannot save the state in {self.folder}/state: No space left", f"cannot write {self.folder}/full/metrics"]
        self.awaits(lambda: all(words in self.logged() for words in told))
        self.submit("d")
        subprocess.run(["mount", "-o", "remount,ro", self.folder / "full"], check=True)
        self.submit("other reasons")
        self.awaits(lambda: self.logged().count("Read-only") == 2)
        subprocess.run(["mount", "-o", "remount,rw,size=1m", self.folder / "full"], check=True)
        self.awaits(lambda: "is saved again" in self.logged() and "is written again" in self.logged())
        self.assertEqual([self.logged().count(words) for words in told], [1, 2])  # once for each reason
        subprocess.run(["mount", "-o", "remount,ro", self.folder / "full"], check=True)
        self.submit("late")
        self.awaits(lambda: self.logged().count("Read-only") == 4)
        status, told = self.command("setting", "severity", "3")
        self.assertEqual((status, "it holds until the service ends" in told), (1, True), told)
        subprocess.run(["mount", "-o", "remount,rw", self.folder / "full"], check=True)
        self.end(signal.SIGTERM)
        self.assertIn("components/late/", read(self.folder / "state/registry"))
        (self.folder / "full/metrics").unlink()
        self.start()
        self.awaits(lambda: 'status{component="late"} 3\n' in "".join(map(read, self.folder.glob("full/metrics"))))
        for path, problem in (("x" * 300 + "/metrics", "File name too long"), ("none/metrics", "No such file or directory")):
            self.reload(re.sub(r"(?<=textfile = ).*", f'"{self.folder}/{path}"', read(self.config)))
            self.awaits(lambda: f"cannot write {self.folder}/{path}: {problem}" in self.logged())
        self.assertEqual([*self.folder.glob("full/metrics*"), *self.folder.glob("none")], [])

    def test_fleet_watchdog_and_updates(self):
        log = self.file("log", "").stat()
        heard = self.notices(watchdog=800000, traces=4, JOURNAL_STREAM=f"{log.st_dev}:{log.st_ino}")
        self.start(head="", more=f"""
kind = "update"
{self.fleet()}
[metrics]
textfile = "{self.folder}/em_alert.prom"
""")
        server = self.mail_server()
        self.assertEqual(self.command("setting", "new-updates", "on")[0], 0)
        self.plugin(1, "09 packages available")
        self.awaits(lambda: 'status{component="disk"} 2\n' in read(self.folder / "em_alert.prom"))
        self.assertEqual((self.folder / "em_alert.prom").stat().st_mode & 0o777, 0o644)
        stamp = re.compile(r'result_timestamp_seconds{component="disk"} (\S+)')
        first = stamp.search(read(self.folder / "em_alert.prom"))[1]
        self.awaits(lambda: stamp.search(read(self.folder / "em_alert.prom"))[1] != first)
        self.submit('C:\\ "data"', status=0)
        self.awaits(lambda: len(server.mails()) == 2)  # the status, and the number of updates
        self.plugin(3, "apt-get ended with 100")
        self.awaits(lambda: 'status{component="disk"} 0\n' in read(self.folder / "em_alert.prom"))
        self.assertNotIn("updates=100", read(self.folder / "state/registry"))
        labels = {"alertname": "ComponentStatus", "instance": socket.gethostname(), "component": "disk"}

        def lasts(severity, lasting):
            return any(alert["labels"] == labels | {"severity": severity} and ("endsAt" not in alert) == lasting
                       for to, alerts in Fleet.told if to == ("/fleet/api/v2/alerts", "application/json") for alert in alerts)
        self.awaits(lambda: lasts("warning", True))
        self.plugin(2, "9 packages available")
        self.awaits(lambda: lasts("critical", True) and lasts("warning", False))
        told = len(Fleet.told)
        for look in range(5):
            self.plugin(2, f"9 packages available, look {look}")
            self.awaits(lambda: self.component()["text"].endswith(str(look)))
        self.assertLess(len(Fleet.told), told + 3)  # one may have been due
        self.ask({"request": {"OC": "0x2241"}})
        self.awaits(lambda: "components/disk/pending=false" in read(self.folder / "state/registry"))
        self.plugin(0, "0 packages available")
        self.awaits(lambda: lasts("critical", False))
        self.plugin(2, "5 packages available")
        self.awaits(lambda: len(server.mails()) == 5)
        mails = b"".join(base64.b64decode(mail["data"]) for mail in server.mails())
        self.assertEqual(re.findall(rb"\w+:_disk|\n\d+ updates are available", mails), [
            b"Warning:_disk", b"\n9 updates are available", b"Critical:_disk", b"Critical:_disk", b"\n5 updates are available"])
        self.awaits(lambda: re.sub(r"(_seconds.*(?:k|data\W*)\"} )(?!0\.0+\n)[\d.]+", r"\1N",
                                   read(self.folder / "em_alert.prom")) == read(HERE / "metrics"))
        alert = {"labels": labels | {"severity": "critical"}, "startsAt": self.component()["since"],
                 "annotations": {"summary": "file system /", "description": "5 packages available"}}
        Fleet.told.clear()
        self.reload(re.sub(r"(?s)\[\[check.*?(?=\[alertm)|\[metrics.*", "", read(self.config)))
        self.assertFalse((self.folder / "em_alert.prom").exists())
        self.awaits(lambda: any(told.pop("endsAt", "") and told == alert  # it hears of what a reload ends
                                for _, alerts in Fleet.told for told in alerts))
        log = self.logged()
        self.assertIn("http://u:***@127.0.0.1:1 does not take alerts (Couldn't connect to server); they are sent again", log)
        for line in ("<4>disk: 09 packages available", "<5>disk: 0 packages available", "<6>root (process ",
                     "<7>EM_ALERT            : Add warning alert to be acknowledged\n"):
            self.assertIn("\n" + line, "\n" + log)
        self.awaits(lambda: min((after - before for before, after in itertools.pairwise(  # twice in the time that is set
            at for word, at in heard if word == b"WATCHDOG=1")), default=1) < 0.6)
        self.assertNotIn("cannot write", self.logged())
        begun = time.monotonic()
        self.end(signal.SIGTERM)  # also while one of the Alertmanagers says nothing
        self.assertLess(time.monotonic() - begun, 4)
        self.awaits(lambda: b" ".join(said for said, _ in heard if b"DOG" not in said) == b"READY=1 RELOADING=1 READY=1 STOPPING=1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
