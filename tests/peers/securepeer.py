#!/usr/bin/python3
"""A real SMTP submission server for the mail tests: aiosmtpd with STARTTLS
and AUTH, or behind TLS from the first byte (Python's ssl module), with a
certificate authority made for the run.

  securepeer.py --dir DIR [--mode starttls|tls|plain] [--cert good|other-name|untrusted]
                [--user U --password P] [--mechanisms PLAIN,LOGIN] [--size N]

--mode plain offers no STARTTLS at all. DIR receives:
  ca.pem        the test CA; a client that trusts it trusts --cert good and other-name
  port          the port number, written once the server listens
  wire.bin      every byte the clients sent, as it crossed the wire (before
                any decryption): a password must never be readable in it
  client.bin    every byte the clients sent, after decryption
  auth.log      one line per login: "OK <mechanism> <user>" or "BAD <mechanism> <user>"
  msgN.eml      the N-th accepted message
  msgN.env      its envelope

With STARTTLS the server offers AUTH only after TLS (aiosmtpd's rule), so a client that
logs in over an open line is refused as well as seen in wire.bin.
Run with Debian's /usr/bin/python3, which has python3-aiosmtpd.
"""
import argparse
import asyncio
import logging
import os
import ssl
import subprocess
import warnings

from aiosmtpd.smtp import SMTP, AuthResult
from peerstore import announce_and_serve, save_message


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(d, name, cn):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + cn,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)


def make_server_cert(d, name, ca, san):
    with open(os.path.join(d, name + ".ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % san)
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + san.split(",")[0].split(":")[1],
            cwd=d)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext", cwd=d)


def server_context(d, which):
    make_ca(d, "ca", "Telvora Test CA")
    if which == "good":
        make_server_cert(d, "server", "ca", "DNS:localhost,IP:127.0.0.1")
    elif which == "other-name":
        make_server_cert(d, "server", "ca", "DNS:mail.other.test")
    else:  # signed by a CA the client is never told about
        make_ca(d, "stranger", "Unknown Test CA")
        make_server_cert(d, "server", "stranger", "DNS:localhost,IP:127.0.0.1")
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(d, "server.pem"), os.path.join(d, "server.key"))
    return ctx


class Handler:
    def __init__(self, directory):
        self.dir = directory
        self.messages = 0

    async def handle_DATA(self, server, session, envelope):
        self.messages += 1
        save_message(self.dir, self.messages, envelope)
        return "250 2.0.0 Message accepted for delivery"


class Peer(SMTP):
    def __init__(self, handler, args, client):
        kw = {}
        if args.mode == "starttls":
            kw.update(tls_context=args.context, require_starttls=True)
        if args.user:
            kw.update(authenticator=self.check_login, auth_required=True,
                      auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN") if m not in args.mechanisms])
        if args.mode == "tls" and args.user:
            # The whole connection is TLS already: logins are fine from the start.
            kw.update(auth_require_tls=False)
        super().__init__(handler, hostname="peer.test", ident="Telvora secure test peer",
                         data_size_limit=args.size, timeout=60, **kw)
        self.args = args
        self.client = client

    def check_login(self, server, session, envelope, mechanism, data):
        ok = data.login == self.args.user.encode() and data.password == self.args.password.encode()
        with open(os.path.join(self.args.dir, "auth.log"), "a") as f:
            f.write("%s %s %s\n" % ("OK" if ok else "BAD", mechanism, data.login.decode(errors="replace")))
        return AuthResult(success=ok, handled=False)

    def data_received(self, data):
        self.client.write(data)
        super().data_received(data)


class Tap(asyncio.Protocol):
    """Forwards one client connection to the server and keeps the raw bytes."""

    def __init__(self, target, wire):
        self.target = target
        self.wire = wire
        self.inner = None
        self.pending = []

    def connection_made(self, transport):
        self.transport = transport
        asyncio.get_running_loop().create_task(self.connect())

    async def connect(self):
        loop = asyncio.get_running_loop()
        outer = self

        class Back(asyncio.Protocol):
            def data_received(self, data):
                outer.transport.write(data)

            def connection_lost(self, exc):
                outer.transport.close()

        self.inner, _ = await loop.create_connection(Back, "127.0.0.1", self.target)
        for chunk in self.pending:
            self.inner.write(chunk)
        self.pending = None

    def data_received(self, data):
        self.wire.write(data)
        if self.inner is None:
            self.pending.append(data)
        else:
            self.inner.write(data)

    def connection_lost(self, exc):
        if self.inner is not None:
            self.inner.close()


async def main():
    # Refused handshakes and logins are what the tests are about: keep the
    # server's own reports of them out of the test output.
    logging.disable(logging.CRITICAL)
    warnings.simplefilter("ignore")
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--mode", choices=["starttls", "tls", "plain"], default="starttls")
    p.add_argument("--cert", choices=["good", "other-name", "untrusted"], default="good")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--mechanisms", default="PLAIN,LOGIN")
    p.add_argument("--size", type=int, default=0)
    args = p.parse_args()
    args.mechanisms = args.mechanisms.upper().split(",")
    args.context = server_context(args.dir, args.cert)
    wire = open(os.path.join(args.dir, "wire.bin"), "ab", buffering=0)
    client = open(os.path.join(args.dir, "client.bin"), "ab", buffering=0)
    handler = Handler(args.dir)
    loop = asyncio.get_running_loop()
    inner = await loop.create_server(lambda: Peer(handler, args, client), "127.0.0.1", 0,
                                     ssl=args.context if args.mode == "tls" else None)
    inner_port = inner.sockets[0].getsockname()[1]
    outer = await loop.create_server(lambda: Tap(inner_port, wire), "127.0.0.1", 0)
    port = outer.sockets[0].getsockname()[1]
    await announce_and_serve(loop, args.dir, port)
    outer.close()
    inner.close()


if __name__ == "__main__":
    asyncio.run(main())
