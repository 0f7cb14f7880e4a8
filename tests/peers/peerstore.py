"""What the test SMTP peers share: how they keep what they accept (DIR/msgN.eml
is the message as received, dot-stuffing undone, and DIR/msgN.env its
envelope, one "MAIL FROM x" and one "RCPT TO x" line each) and how they tell
their port and wait to be stopped."""
import os
import signal


def _write_whole(path, data):
    """Writes data to path through a rename, so a test polling for the file
    never reads it half written (a large message takes a while)."""
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


def save_message(directory, number, envelope):
    """The envelope comes first: once msgN.eml is there, all of it is."""
    base = os.path.join(directory, "msg%d" % number)
    lines = ["MAIL FROM %s\n" % envelope.mail_from]
    lines += ["RCPT TO %s\n" % r for r in envelope.rcpt_tos]
    _write_whole(base + ".env", "".join(lines).encode())
    _write_whole(base + ".eml", envelope.original_content)


async def announce_and_serve(loop, directory, port):
    """Writes DIR/port at once (through a rename, so a reader never sees it
    half written) and serves until SIGTERM."""
    tmp = os.path.join(directory, "port.tmp")
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, os.path.join(directory, "port"))
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
    await stop
