#!/usr/bin/python3
"""A loopback FTP server for tests (pyftpdlib).

Usage: ftpserver.py ROOT PORTFILE EVENTFILE USER PASSWORD

Listens on 127.0.0.1 on a free port and writes that port to PORTFILE once it
accepts connections.  USER may write anywhere under ROOT; the user "reader"
with the same password may only read.  Every connection and every command
name (never its argument when it is the password) is appended to EVENTFILE,
one line each: "CONNECT", "CMD STOR name", "CMD PASS".
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, portfile, eventfile, user, password = sys.argv[1:6]

    def event(text):
        with open(eventfile, "a") as f:
            f.write(text + "\n")

    class Handler(FTPHandler):
        def on_connect(self):
            event("CONNECT")

        def pre_process_command(self, line, cmd, arg):
            if cmd == "PASS" or not arg:
                event("CMD " + cmd)
            else:
                event("CMD " + cmd + " " + arg)
            return FTPHandler.pre_process_command(self, line, cmd, arg)

    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")
    auth.add_user("reader", password, root, perm="elr")
    Handler.authorizer = auth
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.05

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
