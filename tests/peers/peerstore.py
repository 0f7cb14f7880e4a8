"""What the test SMTP peers share: how they keep what they accept (DIR/msgN.eml
is the message as received, dot-stuffing undone, and DIR/msgN.env its
envelope, one "MAIL FROM x" and one "RCPT TO x" line each) and how they tell
their port and wait to be stopped."""
import os
import signal


def save_message(directory, number, envelope):
    base = os.path.join(directory, "msg%d" % number)
    with open(base + ".eml", "wb") as f:
        f.write(envelope.original_content)
    with open(base + ".env", "w") as f:
        f.write("MAIL FROM %s\n" % envelope.mail_from)
        for r in envelope.rcpt_tos:
            f.write("RCPT TO %s\n" % r)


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
