"""How the test SMTP peers keep what they accept: DIR/msgN.eml is the message
as received (dot-stuffing undone) and DIR/msgN.env its envelope, one
"MAIL FROM x" and one "RCPT TO x" line each."""
import os


def save_message(directory, number, envelope):
    base = os.path.join(directory, "msg%d" % number)
    with open(base + ".eml", "wb") as f:
        f.write(envelope.original_content)
    with open(base + ".env", "w") as f:
        f.write("MAIL FROM %s\n" % envelope.mail_from)
        for r in envelope.rcpt_tos:
            f.write("RCPT TO %s\n" % r)
