"""Reads a message file the way a mail reader would and prints what it found
as JSON, so the C++ tests can compare it with what they put in."""
import email
import email.policy
import email.utils
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = {
        "defects": [type(d).__name__ for d in msg.defects],
        "from_name": None,
        "from_addr": None,
        "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] else [],
        "subject": msg["Subject"],
        "date": None,
        "message_id": msg["Message-ID"],
        "content_type": msg.get_content_type(),
        "parts": [],
    }
    if msg["From"]:
        addr = msg["From"].addresses
        out["from_name"] = addr[0].display_name
        out["from_addr"] = addr[0].addr_spec
    if msg["Date"]:
        out["date"] = msg["Date"].datetime.isoformat()
    parts = msg.iter_parts() if msg.is_multipart() else [msg]
    for part in parts:
        out["defects"] += [type(d).__name__ for d in part.defects]
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "encoding": part["Content-Transfer-Encoding"],
            "filename": part.get_filename(),
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        else:
            entry["hex"] = part.get_payload(decode=True).hex()
        out["parts"].append(entry)
    json.dump(out, sys.stdout)


main()
