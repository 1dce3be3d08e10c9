#!/usr/bin/python3
"""SMTP server for the tests: a real SMTP service on a loopback port that records
every step of every session (HELO, MAIL, RCPT with the reply given, the message
data, QUIT) as one JSON line each in a capture file.

It prints "READY <port>" on standard output once it listens. Options: --port (0
picks a free one), --refuse ADDRESS (answer 550 to RCPT for it; repeatable),
--quit-reply TEXT (answer QUIT with TEXT instead of 221), --rcpt-reply ADDRESS=LINE
(answer RCPT for ADDRESS with the reply LINE; repeatable).
"""
import argparse
import asyncio
import json
import sys

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, capture, refuse, quit_reply, rcpt_replies):
        self.out = open(capture, "a", buffering=1)
        self.refuse = {address.lower() for address in refuse}
        self.rcpt_replies = {}
        for item in rcpt_replies:
            address, _, line = item.partition("=")
            self.rcpt_replies[address.lower()] = line
        self.quit_reply = quit_reply

    def write(self, **record):
        self.out.write(json.dumps(record) + "\n")
        self.out.flush()

    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        self.write(type="helo", arg=hostname)
        return "250 {}".format(server.hostname)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        self.write(type="mail", arg=address)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        line = self.rcpt_replies.get(address.lower())
        if line is not None:
            code = int(line[:3])
            self.write(type="rcpt", arg=address, reply=code)
            if code < 400:
                envelope.rcpt_tos.append(address)
            return line
        if address.lower() in self.refuse:
            self.write(type="rcpt", arg=address, reply=550)
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        self.write(type="rcpt", arg=address, reply=250)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.write(type="data", mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
                   data=envelope.original_content.hex())
        return "250 OK: queued"

    async def handle_QUIT(self, server, session, envelope):
        self.write(type="quit")
        return self.quit_reply or "221 Bye"


async def serve(args):
    recorder = Recorder(args.capture, args.refuse, args.quit_reply, args.rcpt_reply)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(recorder, hostname="smtp.test", ident="vmr test SMTP"),
        host="127.0.0.1", port=args.port, reuse_address=True)
    port = server.sockets[0].getsockname()[1]
    print("READY {}".format(port), flush=True)
    await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--quit-reply", default="")
    parser.add_argument("--rcpt-reply", action="append", default=[])
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
