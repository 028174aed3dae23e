"""What bench/memory and bench/startup share: a private home with an unlocked
keyring for the programs they start, the stand-in server, an Xvfb server of
their own, and the end of a program they started."""
import json
import os
import ssl
import subprocess
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TESSALY_BUILD_DIR", os.path.join(ROOT, "build"))
KEYRING_PASSWORD = "tessaly-bench-keyring"


class Failure(Exception):
    pass


class Standin:
    def __init__(self, port, ca_dir, workdir):
        self.log = open(os.path.join(workdir, "standin.log"), "w")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tools/standin/standin.py"), "--port", str(port),
             "--scenario", "demo", "--ca-dir", ca_dir],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.isdigit():
            raise Failure("the stand-in server did not start (is port %d free?)" % port)
        self.base = "https://127.0.0.1:%s" % line
        self.tls = ssl.create_default_context(cafile=os.path.join(ca_dir, "ca.pem"))

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.tls, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def requests(self):
        """The requests the server logged, without the control requests."""
        return [e for e in self.call("GET", "/_standin/log") if not e["path"].startswith("/_standin/")]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()


def start_xvfb():
    """An Xvfb server of its own; (process, display name)."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number.isdigit():
        proc.kill()
        raise Failure("Xvfb did not start")
    return proc, ":" + number


def private_environment(workdir):
    """This environment without the toolkit's and the program's settings, with
    a fresh home in `workdir` for the data, settings, caches, logs and the
    single-instance lock of the programs, and a keyring unlocked in it in the
    current D-Bus session."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "QML", "XDG_", "TESSALY_"))}
    for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run"), ("LOCALAPPDATA", "local")):
        env[name] = os.path.join(workdir, sub)
        os.makedirs(env[name], mode=0o700)
    os.makedirs(os.path.join(env["XDG_DATA_HOME"], "keyrings"), mode=0o700)
    with open(os.path.join(env["XDG_DATA_HOME"], "keyrings/default"), "w") as f:
        f.write("login")
    env.update(QTKEYCHAIN_BACKEND="libsecret", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb")
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], env=env,
                   input=KEYRING_PASSWORD, text=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return env


def end(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def in_private_bus(script, argv):
    """Runs `script` again with `argv` and --inside-session inside a private
    D-Bus session for the keyring, ended with the run."""
    import sys
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, os.path.abspath(script),
                                   "--inside-session"] + argv)
