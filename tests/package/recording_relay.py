#!/usr/bin/env python3
"""A loopback TCP relay that writes down the HTTP request and status lines
passing through it, so a test can see what a program asked a server and what
it was answered.

    recording_relay.py UPSTREAM_PORT PORT_FILE LOG_FILE

Listens on 127.0.0.1 (a free port, written to PORT_FILE once listening) and
forwards every connection to 127.0.0.1:UPSTREAM_PORT. Runs until killed.
"""
import os
import re
import socket
import sys
import threading

REQUEST = re.compile(rb"^(GET|POST|HEAD|PUT|DELETE|OPTIONS) \S+ HTTP/1\.[01]$")
STATUS = re.compile(rb"^HTTP/1\.[01] \d{3}")

upstream_port = int(sys.argv[1])
log_lock = threading.Lock()
log = open(sys.argv[3], "ab", buffering=0)


def note(direction, data):
    for line in data.split(b"\r\n"):
        if (direction == b">" and REQUEST.match(line)) or (direction == b"<" and STATUS.match(line)):
            with log_lock:
                log.write(direction + b" " + line + b"\n")


def pipe(source, target, direction):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            note(direction, data)
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client):
    try:
        server = socket.create_connection(("127.0.0.1", upstream_port), timeout=30)
    except OSError:
        client.close()
        return
    server.settimeout(None)
    threading.Thread(target=pipe, args=(server, client, b"<"), daemon=True).start()
    pipe(client, server, b">")


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(sys.argv[2] + ".part", "w") as port_file:
    port_file.write(str(listener.getsockname()[1]))
os.replace(sys.argv[2] + ".part", sys.argv[2])
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
