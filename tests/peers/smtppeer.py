#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) for the mail tests, on a free loopback port.

It records the dialogue and can be told to refuse in particular ways:

  smtppeer.py --dir DIR [--greeting-lines N] [--greeting-code CODE]
              [--refuse-rcpt N] [--data-reply TEXT] [--close-after-accept]
              [--stall-data SECONDS] [--mute] [--stray-after-354 TEXT]
              [--message-reply TEXT] [--refuse-body-then-reset BYTES]
              [--stray-at WHEN] [--stray-text TEXT]

DIR receives:
  port           the port number, written once the server listens
  client.bin     every byte the clients sent, in order
  dialogue.log   one line per event: "S: <reply line>", "OPEN", "CLOSED"
  msgN.eml       the N-th accepted message as received (dot-stuffing undone)
  msgN.env       its envelope: "MAIL FROM <addr>" and "RCPT TO <addr>" lines

--mute accepts connections and never says a word.
--stray-after-354 sends TEXT as a second reply in the same write as "354".
--message-reply answers the end of data with TEXT instead of accepting.
--refuse-body-then-reset answers "552" once BYTES of the message have come,
stops reading and resets the connection 0.2 s later.
--stray-at sends the reply --stray-text (default "250 2.0.0 stray") out of
turn while the message comes: "start" in a write of its own right after the
"354", a number once that many bytes of the message have come, "end" once the
end of data has come, just before the answer to it.

Run with Debian's /usr/bin/python3, which has python3-aiosmtpd.
"""
import argparse
import asyncio
import os
import socket
import struct

from aiosmtpd.smtp import SMTP
from peerstore import announce_and_serve, save_message


class Recorder:
    def __init__(self, directory):
        self.dir = directory
        self.client = open(os.path.join(directory, "client.bin"), "ab", buffering=0)
        self.log = open(os.path.join(directory, "dialogue.log"), "a", buffering=1)
        self.messages = 0

    def event(self, text):
        self.log.write(text + "\n")


class Handler:
    def __init__(self, args, recorder):
        self.args = args
        self.rec = recorder

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        session.rcpt_count = getattr(session, "rcpt_count", 0) + 1
        if self.args.refuse_rcpt and session.rcpt_count == self.args.refuse_rcpt:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.stray_at == "end":
            server.send_stray()
        if self.args.message_reply:
            return self.args.message_reply
        self.rec.messages += 1
        save_message(self.rec.dir, self.rec.messages, envelope)
        return "250 2.0.0 Message accepted for delivery"


class Peer(SMTP):
    def __init__(self, handler, args, recorder):
        super().__init__(handler, hostname="peer.test", ident="Telvora test peer",
                         data_size_limit=None, timeout=60)
        self.args = args
        self.rec = recorder
        self.greeted = False
        self.body_bytes = None  # counted from the "354" on
        self.stray_sent = False

    def connection_made(self, transport):
        self.rec.event("OPEN")
        super().connection_made(transport)

    def connection_lost(self, error):
        self.rec.event("CLOSED")
        super().connection_lost(error)

    def send_stray(self):
        if self.stray_sent or self.transport is None:
            return
        self.stray_sent = True
        self.rec.event("S: " + self.args.stray_text)
        self.transport.write((self.args.stray_text + "\r\n").encode())

    def data_received(self, data):
        self.rec.client.write(data)
        if self.body_bytes is not None:
            self.body_bytes += len(data)
            if self.args.stray_at.isdigit() and self.body_bytes >= int(self.args.stray_at):
                self.send_stray()
            if self.args.refuse_body_then_reset and self.body_bytes > self.args.refuse_body_then_reset:
                self.body_bytes = None
                refusal = "552 5.3.4 Message size exceeds fixed limit"
                self.rec.event("S: " + refusal)
                self.transport.write((refusal + "\r\n").encode())
                self.transport.pause_reading()
                asyncio.get_running_loop().call_later(0.2, self._reset)
                return
        super().data_received(data)

    def _reset(self):
        if self.transport is None:
            return
        sock = self.transport.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.transport.abort()

    async def push(self, status):
        if isinstance(status, bytes):
            status = status.decode("ascii", "replace")
        if not self.greeted:
            self.greeted = True
            if self.args.greeting_code:
                status = "%s Telvora test peer refuses service" % self.args.greeting_code
            elif self.args.greeting_lines > 1:
                # Every line of the greeting in one write, so one packet.
                extra = ["220-Telvora test peer line %d" % i for i in range(1, self.args.greeting_lines)]
                status = "\r\n".join(extra + [status])
        if status.startswith("354"):
            self.body_bytes = 0
            if self.args.stray_after_354:
                status = status + "\r\n" + self.args.stray_after_354
        for line in status.split("\r\n"):
            self.rec.event("S: " + line)
        await super().push(status)
        if status.startswith("354") and self.args.stray_at == "start":
            self.send_stray()
        if status.startswith("354") and self.args.stall_data:
            # Stop reading the message for a while so that the client's
            # sending blocks.
            self.transport.pause_reading()
            asyncio.get_running_loop().call_later(self.args.stall_data, self._resume)

    def _resume(self):
        if self.transport is not None:
            self.transport.resume_reading()

    async def smtp_DATA(self, arg):
        if self.args.data_reply and self.envelope.rcpt_tos:
            await self.push(self.args.data_reply)
            return
        await super().smtp_DATA(arg)
        if self.args.close_after_accept and self.transport is not None:
            self.transport.close()


class Mute(asyncio.Protocol):
    """Takes the connection and every byte, answers nothing."""

    def __init__(self, recorder):
        self.rec = recorder

    def connection_made(self, transport):
        self.rec.event("OPEN")

    def data_received(self, data):
        self.rec.client.write(data)

    def connection_lost(self, error):
        self.rec.event("CLOSED")


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--greeting-lines", type=int, default=1)
    p.add_argument("--greeting-code", default="")
    p.add_argument("--refuse-rcpt", type=int, default=0)
    p.add_argument("--data-reply", default="")
    p.add_argument("--close-after-accept", action="store_true")
    p.add_argument("--stall-data", type=float, default=0)
    p.add_argument("--mute", action="store_true")
    p.add_argument("--stray-after-354", default="")
    p.add_argument("--message-reply", default="")
    p.add_argument("--refuse-body-then-reset", type=int, default=0)
    p.add_argument("--stray-at", default="")
    p.add_argument("--stray-text", default="250 2.0.0 stray")
    args = p.parse_args()
    recorder = Recorder(args.dir)
    handler = Handler(args, recorder)
    loop = asyncio.get_running_loop()
    if args.mute:
        server = await loop.create_server(lambda: Mute(recorder), "127.0.0.1", 0)
    else:
        server = await loop.create_server(lambda: Peer(handler, args, recorder), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    await announce_and_serve(loop, args.dir, port)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
