#!/usr/bin/env python3
"""A local release server for the HTTP, end-to-end and benchmark runs.

Serves a signed launcher manifest envelope and a launcher package, and
misbehaves on request. Python standard library only; signs through the
openssl command.

Start:
  release_server.py --private-key KEY.pem [options]

  --host H              address to bind (default 127.0.0.1)
  --port N              port to bind (default 0: a free one)
  --port-file FILE      also write the port to FILE (written whole, then
                        renamed into place) once listening
  --log-file FILE       send the server's own stdout and stderr there
  --lifetime S          exit after S seconds whatever happens (default 0:
                        never); a guard against orphaned servers
  --package-dir DIR     package = ZIP of DIR; Files lists every file of it
  --package-file FILE   package = FILE, streamed from disk
  --package-size N      package = N deterministic pseudo-random bytes,
                        generated on the fly (no memory held)
  --version V           manifest Version (default 1.0.0)
  --queue T=B1,B2,...   queue behaviours for target T (see below)

Once listening it prints the port in decimal and a line feed on stdout.

Resources:
  GET /client-download/launcher-manifest   the envelope (target "manifest")
  GET /client-download/Vizadu.zip          the package (target "package")
  GET /redirected/<anything>               200 "redirected": reached only by
                                           a client that follows a 301
  anything else                            404

Control (all GET, so any HTTP client can drive it; answers JSON):
  /control/stop                 answer, then shut down
  /control/state                {"port", "manifest": fields, "envelope": the
                                envelope text, "package": {"bytes",
                                "sha256"}, "requests": [...]} where each
                                request is {"target", "path", "behaviour",
                                "version", "headers": {name: value}}
  /control/clear-log            forget the request log
  /control/queue?target=T&b=B1&b=B2...
                                append behaviours for T ("manifest" or
                                "package"); each request of T takes the next
                                one, an empty queue serves normally
  /control/manifest?...         change the manifest, then re-sign it:
      reset=1                   back to the defaults (computed from the
                                package) before the other changes
      fields=JSON               a JSON object merged into the fields (a JSON
                                null writes null)
      drop=K1,K2                leave these keys out of the document
      expires_in=S              ExpiresAt = now + S seconds (default 3600),
                                written in UTC with "Z"
      signature=valid|forged|missing
                                forged flips one byte of a valid signature
  /control/package?...          replace the package; PackageBytes,
                                PackageSha256 (and for dir also Files and
                                LauncherSha256) follow unless fields fix them
      dir=DIR | file=FILE | size=N[&seed=S] | base64=DATA

Behaviours (B):
  ok                serve normally (a 200 also sets a cookie that a client
                    must not send back)
  status:N          status N, body "status N" (none for 204 and 304);
                    301/302/307/308 carry
                    "Location: /redirected/<path>"
  raw:BASE64        status 200, exactly these bytes as the body
  nolength          no Content-Length; the body, then close
  length:N          declare Content-Length N, send min(N, size) bytes, close
  cut:K             declare the true length, send K bytes, close (FIN)
  reset:K           declare the true length, send K bytes, then reset the
                    connection (SO_LINGER 0)
  resetnow          reset the connection before any response byte
  close             close the connection before any response byte
  chunked[:C]       chunked transfer coding, chunks of C bytes (16384)
  chunkcut:K        chunked, K body bytes, then close without final chunk
  badchunk:K        chunked, K body bytes, then a malformed chunk-size line
  hold:S            hold the status line back S seconds, then serve normally
  pause:K:S         declare the true length, send K bytes, wait S seconds,
                    send the rest
  stall:K           declare the true length, send K bytes, then send nothing
                    more until the client goes away (at most 120 s)
"""

import argparse
import base64
import datetime
import hashlib
import io
import json
import os
import random
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile
from http.server import BaseHTTPRequestHandler

MANIFEST_PATH = "/client-download/launcher-manifest"
PACKAGE_PATH = "/client-download/Vizadu.zip"
LAUNCHER = "Sorvane(盾).exe"
BLOCK = 1 << 20


class Package:
    """The package bytes, from memory, a file or a generator."""

    def __init__(self, data=None, path=None, size=None, seed=0):
        self.data, self.path = data, path
        self.files = None  # (path, bytes, sha256) when built from a folder
        self.launcher_sha256 = None
        if data is not None:
            self.length = len(data)
            self.sha256 = hashlib.sha256(data).hexdigest().upper()
        elif path is not None:
            self.length = os.path.getsize(path)
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(BLOCK), b""):
                    digest.update(block)
            self.sha256 = digest.hexdigest().upper()
        else:
            self.block = random.Random(seed).randbytes(BLOCK)
            self.length = size
            digest = hashlib.sha256()
            for start in range(0, size, BLOCK):
                digest.update(self.block[: min(BLOCK, size - start)])
            self.sha256 = digest.hexdigest().upper()

    @staticmethod
    def from_dir(folder):
        buffer = io.BytesIO()
        files = []
        launcher = None
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for root, _, names in sorted(os.walk(folder)):
                for name in sorted(names):
                    full = os.path.join(root, name)
                    relative = os.path.relpath(full, folder).replace(os.sep, "/")
                    with open(full, "rb") as f:
                        content = f.read()
                    archive.writestr(relative, content)
                    digest = hashlib.sha256(content).hexdigest().upper()
                    files.append((relative, len(content), digest))
                    if relative == LAUNCHER:
                        launcher = digest
        package = Package(data=buffer.getvalue())
        package.files = files
        package.launcher_sha256 = launcher
        return package

    def chunks(self, limit):
        """Yields the first `limit` bytes in pieces."""
        if self.data is not None:
            for start in range(0, limit, BLOCK):
                yield self.data[start : min(limit, start + BLOCK)]
        elif self.path is not None:
            with open(self.path, "rb") as f:
                left = limit
                while left > 0:
                    block = f.read(min(BLOCK, left))
                    if not block:
                        return
                    left -= len(block)
                    yield block
        else:
            for start in range(0, limit, BLOCK):
                yield self.block[: min(BLOCK, limit - start)]


class State:
    def __init__(self, args, port):
        self.lock = threading.Lock()
        self.key = args.private_key
        self.port = port
        self.host = args.host
        self.queues = {"manifest": [], "package": []}
        self.requests = []
        self.version = args.version
        if args.package_dir:
            self.package = Package.from_dir(args.package_dir)
        elif args.package_file:
            self.package = Package(path=args.package_file)
        elif args.package_size is not None:
            self.package = Package(size=args.package_size)
        else:
            self.package = Package(data=b"PK\x05\x06" + bytes(18))
        self.overrides = {}
        self.dropped = set()
        self.expires_in = 3600
        self.signature = "valid"
        self.resign()

    def fields(self):
        package = self.package
        # Without a folder the list names the launcher alone, with a stand-in
        # digest that LauncherSha256 repeats.
        files = package.files or [(LAUNCHER, 1024, "A" * 64)]
        fields = {
            "SchemaVersion": 1,
            "Version": self.version,
            "LauncherFile": LAUNCHER,
            "LauncherSha256": package.launcher_sha256 or "A" * 64,
            "PackageSha256": package.sha256,
            "PackageBytes": package.length,
            "DownloadUrl": "http://%s:%d%s" % (self.host, self.port, PACKAGE_PATH),
            "ExpiresAt": (
                datetime.datetime.now(datetime.timezone.utc)
                + datetime.timedelta(seconds=self.expires_in)
            ).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "Files": [{"Path": p, "Bytes": b, "Sha256": s} for p, b, s in files],
        }
        fields.update(self.overrides)
        for key in self.dropped:
            fields.pop(key, None)
        return fields

    def resign(self):
        self.manifest = self.fields()
        payload = json.dumps(self.manifest, ensure_ascii=False).encode("utf-8")
        envelope = {"Payload": base64.b64encode(payload).decode("ascii")}
        if self.signature != "missing":
            signature = bytearray(sign(self.key, payload))
            if self.signature == "forged":
                signature[len(signature) // 2] ^= 0x01
            envelope["Signature"] = base64.b64encode(bytes(signature)).decode("ascii")
        self.envelope = json.dumps(envelope).encode("utf-8")


def sign(key, payload):
    """RSA-PSS, SHA-256 for the digest and MGF1, salt of 32 bytes."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(payload)
        name = f.name
    try:
        return subprocess.run(
            ["openssl", "dgst", "-sha256", "-sign", key,
             "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32",
             "-sigopt", "rsa_mgf1_md:sha256", name],
            check=True, capture_output=True).stdout
    finally:
        os.unlink(name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KezaReleaseServer/1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        state = self.server.state
        if url.path.startswith("/control/"):
            return self.control(url.path[len("/control/"):],
                                urllib.parse.parse_qs(url.query, keep_blank_values=True))
        if url.path == MANIFEST_PATH:
            target = "manifest"
        elif url.path == PACKAGE_PATH:
            target = "package"
        elif url.path.startswith("/redirected/"):
            target = "redirected"
        else:
            target = "other"
        with state.lock:
            queue = state.queues.get(target)
            behaviour = queue.pop(0) if queue else "ok"
            state.requests.append({
                "target": target, "path": self.path, "behaviour": behaviour,
                "version": self.request_version,
                "headers": {k: v for k, v in self.headers.items()}})
            envelope, package = state.envelope, state.package
        if target == "redirected":
            return self.simple(200, b"redirected")
        if target == "other":
            return self.simple(404, b"not found")
        if target == "manifest":
            body = Package(data=envelope)
            content_type = "application/json; charset=utf-8"
        else:
            body = package
            content_type = "application/zip"
        self.behave(behaviour, body, content_type, url.path)

    # -- misbehaviour ----------------------------------------------------

    def behave(self, behaviour, body, content_type, path):
        name, _, argument = behaviour.partition(":")
        if name == "hold":
            time.sleep(float(argument))
            name = "ok"
        if name == "ok":
            return self.send_body(body, content_type, body.length, body.length)
        if name == "status":
            code = int(argument)
            extra = {}
            if code in (301, 302, 307, 308):
                extra["Location"] = "/redirected" + path
            return self.simple(code, b"status %d" % code, extra)
        if name == "raw":
            return self.send_body(Package(data=base64.b64decode(argument)),
                                  content_type, None, None, raw_length=True)
        if name == "nolength":
            self.close_connection = True
            return self.send_body(body, content_type, None, body.length)
        if name == "length":
            self.close_connection = True
            declared = int(argument)
            return self.send_body(body, content_type, declared, min(declared, body.length))
        if name == "cut":
            self.close_connection = True
            return self.send_body(body, content_type, body.length, int(argument))
        if name == "reset":
            self.send_body(body, content_type, body.length, int(argument))
            self.wfile.flush()
            time.sleep(0.3)
            return self.reset()
        if name == "pause":
            sent, seconds = argument.split(":")
            self.send_body(body, content_type, body.length, int(sent))
            self.wfile.flush()
            time.sleep(float(seconds))
            data = b"".join(body.chunks(body.length))[int(sent):]
            self.wfile.write(data)
            return
        if name == "resetnow":
            return self.reset()
        if name == "close":
            self.close_connection = True
            return
        if name == "stall":
            self.send_body(body, content_type, body.length, int(argument))
            self.wfile.flush()
            self.connection.settimeout(120)
            try:
                self.connection.recv(1)  # returns when the client closes
            except OSError:
                pass
            self.close_connection = True
            return
        if name in ("chunked", "chunkcut", "badchunk"):
            size = int(argument) if (name == "chunked" and argument) else 16384
            limit = body.length if name == "chunked" else int(argument)
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            pending = b""
            for block in body.chunks(limit):
                pending += block
                while len(pending) >= size:
                    self.wfile.write(b"%x\r\n%s\r\n" % (size, pending[:size]))
                    pending = pending[size:]
            if pending:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(pending), pending))
            if name == "chunked":
                self.wfile.write(b"0\r\n\r\n")
            elif name == "badchunk":
                self.wfile.write(b"zz-not-a-size\r\n0123\r\n")
                self.close_connection = True
            else:
                self.close_connection = True
            return
        raise ValueError("unknown behaviour " + behaviour)

    def send_body(self, body, content_type, declared, send, raw_length=False):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        # A cookie that a client must not send back.
        self.send_header("Set-Cookie", "keza-session=1; Path=/")
        if raw_length:
            declared = send = body.length
        if declared is not None:
            self.send_header("Content-Length", str(declared))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        try:
            for block in body.chunks(send):
                self.wfile.write(block)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def simple(self, code, body, extra=None):
        if code in (204, 304):
            # No body and no length: these statuses carry none.
            self.send_response(code)
            self.end_headers()
            return
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def reset(self):
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    # -- control ---------------------------------------------------------

    def control(self, command, query):
        state = self.server.state
        one = lambda key, default=None: query.get(key, [default])[0]
        answer = {"ok": True}
        with state.lock:
            if command == "stop":
                threading.Thread(target=self.server.shutdown, daemon=True).start()
            elif command == "state":
                answer = {
                    "port": state.port,
                    "manifest": state.manifest,
                    "envelope": state.envelope.decode("utf-8"),
                    "package": {"bytes": state.package.length,
                                "sha256": state.package.sha256},
                    "requests": state.requests,
                }
            elif command == "clear-log":
                state.requests = []
            elif command == "queue":
                target = one("target")
                if target not in state.queues:
                    return self.simple(400, b"unknown target")
                state.queues[target].extend(query.get("b", []))
            elif command == "manifest":
                if one("reset"):
                    state.overrides, state.dropped = {}, set()
                    state.expires_in, state.signature = 3600, "valid"
                if one("fields"):
                    state.overrides.update(json.loads(one("fields")))
                if one("drop"):
                    state.dropped.update(k for k in one("drop").split(",") if k)
                if one("expires_in"):
                    state.expires_in = float(one("expires_in"))
                if one("signature"):
                    state.signature = one("signature")
                state.resign()
            elif command == "package":
                if one("dir"):
                    state.package = Package.from_dir(one("dir"))
                elif one("file"):
                    state.package = Package(path=one("file"))
                elif one("size"):
                    state.package = Package(size=int(one("size")),
                                            seed=int(one("seed", "0")))
                elif one("base64") is not None:
                    state.package = Package(data=base64.b64decode(one("base64")))
                state.resign()
            else:
                return self.simple(404, b"unknown control")
        self.simple(200, json.dumps(answer, ensure_ascii=False).encode("utf-8"),
                    {"Content-Type": "application/json; charset=utf-8"})


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--private-key", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--lifetime", type=float, default=0)
    parser.add_argument("--log-file")
    parser.add_argument("--package-dir")
    parser.add_argument("--package-file")
    parser.add_argument("--package-size", type=int)
    parser.add_argument("--version", default="1.0.0")
    parser.add_argument("--queue", action="append", default=[])
    args = parser.parse_args()
    if args.log_file:
        sys.stdout = sys.stderr = open(args.log_file, "a", buffering=1)

    server = Server((args.host, args.port), Handler)
    port = server.server_address[1]
    server.state = State(args, port)
    for item in args.queue:
        target, _, behaviours = item.partition("=")
        server.state.queues[target].extend(b for b in behaviours.split(",") if b)
    if args.lifetime > 0:
        timer = threading.Timer(args.lifetime, server.shutdown)
        timer.daemon = True
        timer.start()
    if args.port_file:
        partial = args.port_file + ".partial"
        with open(partial, "w") as f:
            f.write("%d\n" % port)
        os.replace(partial, args.port_file)
    print(port, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
