#!/usr/bin/python3
"""A fork server for the tests' Python oracles.

Every oracle script imports the same heavy modules (numpy, pikepdf, PIL,
fontTools); importing them again for each of thousands of runs cost more than
most of the scripts themselves. This server imports them once and forks a
child for each run, which then behaves as `/usr/bin/python3 <args>` would:
the client's working directory, environment, arguments and standard input,
output and error (the client's own descriptors, passed over the socket).

Usage: python_server.py <socket-path>
  Listens on the Unix socket, which lives in a folder only its user can
  enter (the client, tests/common/process.h, makes it), and exits after
  IDLE_SECONDS without a request.

One request per connection: a message of the client's three descriptors
(stdin, stdout, stderr) with a 4-byte little-endian length and then that many
bytes of NUL-separated fields: the working directory, the argument count, the
arguments (argv[0] the interpreter), the variable count, the variables
(NAME=value). The reply is "started\\n" once the run has begun and then
"exit <status>\\n" (-1 when a signal ended it), or "unsupported\\n" for a
command line this server does not run (the client then runs the interpreter
itself).
"""
import atexit
import builtins
import gc
import os
import runpy
import signal
import socket
import struct
import sys
import traceback

IDLE_SECONDS = 30

# One thread, so that a fork copies all there is; the numerical libraries
# read these once, as they load, and the environment is then the client's
# again.
_threads = {name: os.environ.get(name) for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS")}
os.environ.update({name: "1" for name in _threads})
for module in ("numpy", "pikepdf", "PIL.Image", "fontTools.ttLib", "fontTools.cffLib"):
    try:
        __import__(module)
    except Exception:
        pass
for name, value in _threads.items():
    if value is None:
        del os.environ[name]
    else:
        os.environ[name] = value
# The modules' objects stay out of the collector's sight, which would
# otherwise touch, and so copy, their pages in every child.
gc.freeze()


def receive(conn):
    """(fds, fields) of a request; None when it is not whole."""
    data, fds, _, _ = socket.recv_fds(conn, 65536, 3)
    if len(fds) != 3 or len(data) < 4:
        for fd in fds:
            os.close(fd)
        return None
    size = struct.unpack("<I", data[:4])[0]
    body = bytearray(data[4:])
    while len(body) < size:
        more = conn.recv(65536)
        if not more:
            for fd in fds:
                os.close(fd)
            return None
        body += more
    return fds, bytes(body[:size]).split(b"\0")


def parse(fields):
    """(cwd, argv, environment) of the fields; None when malformed."""
    try:
        cwd = os.fsdecode(fields[0])
        argc = int(fields[1])
        argv = [os.fsdecode(f) for f in fields[2:2 + argc]]
        envc = int(fields[2 + argc])
        env = {}
        for item in fields[3 + argc:3 + argc + envc]:
            name, _, value = os.fsdecode(item).partition("=")
            env[name] = value
        return cwd, argv, env
    except (IndexError, ValueError):
        return None


def runnable(argv):
    """Whether the command line is one this server runs: a script file or
    -c code, each with its arguments, and no interpreter options."""
    if len(argv) < 2:
        return False
    if argv[1] == "-c":
        return len(argv) >= 3
    return not argv[1].startswith("-")


def run(cwd, argv, env):
    """Runs the command line in this (forked) process; its exit status."""
    os.chdir(cwd)
    # Only what differs is changed: every page the child writes is a page
    # copied, and the tests' environments are nearly always the server's.
    for name in [name for name in os.environ if name not in env]:
        del os.environ[name]
    for name, value in env.items():
        if os.environ.get(name) != value:
            os.environ[name] = value
    base = [p for p in sys.path if p]
    try:
        if argv[1] == "-c":
            sys.argv = ["-c"] + argv[3:]
            sys.path[:] = [""] + base
            code = compile(argv[2], "<string>", "exec")
            exec(code, {"__name__": "__main__", "__builtins__": builtins})
        else:
            script = argv[1]
            sys.argv = argv[1:]
            sys.path[:] = [os.path.dirname(os.path.abspath(script))] + base
            runpy.run_path(script, run_name="__main__")
        status = 0
    except SystemExit as e:
        if e.code is None:
            status = 0
        elif isinstance(e.code, int):
            status = e.code & 0xFF
        else:
            print(e.code, file=sys.stderr)
            status = 1
    except BaseException:
        traceback.print_exc()
        status = 1
    try:
        atexit._run_exitfuncs()
    except BaseException:
        traceback.print_exc()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:
            pass
    return status


def serve(conn):
    """One request, in a child of the server, which runs it itself and then
    reports its exit status (a run that a signal ends reports nothing, which
    the client reads as -1)."""
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    request = receive(conn)
    if request is None:
        return
    fds, fields = request
    parsed = parse(fields)
    if parsed is None or not runnable(parsed[1]):
        for fd in fds:
            os.close(fd)
        conn.sendall(b"unsupported\n")
        return
    conn.sendall(b"started\n")
    for target, fd in enumerate(fds):
        os.dup2(fd, target)
        os.close(fd)
    status = run(*parsed)
    conn.sendall(b"exit %d\n" % status)


def main(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    listener.settimeout(IDLE_SECONDS)
    # Children are reaped by the system; each reports its own run.
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            break
        except InterruptedError:
            continue
        conn.settimeout(None)
        if os.fork() == 0:
            listener.close()
            try:
                serve(conn)
            except BaseException:
                pass
            os._exit(0)
        conn.close()
    # Gone before the socket is: a client that finds the path and cannot
    # connect starts another server.
    try:
        os.unlink(path)
    except OSError:
        pass


if __name__ == "__main__":
    main(sys.argv[1])
