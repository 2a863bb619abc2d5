# aiosmtpd as the receiving server of a whole send through the public mail classes.
# It listens on 127.0.0.1 at a port the kernel picks and prints "PORT n"; mail is taken
# only after AUTH LOGIN or PLAIN as ann / Secr3t!pw, or AUTH XOAUTH2 as ann with the
# access token ya29.tok-en (a password is then never asked for). Each message is read with Python's
# email parser (policy.default) and what a mail client would see is written to
# <folder>/message-<n>.txt, one "key: value" a line; every AUTH and MAIL command the
# server takes is noted in <folder>/commands.txt; the MAIL parameters of each message go
# into <folder>/mail-options.txt, one line a message.
# Arguments: folder [certificate key starttls|implicit].
import asyncio
import base64
import os
import ssl
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER, PASSWORD, TOKEN = b"ann", b"Secr3t!pw", b"ya29.tok-en"
FOLDER = sys.argv[1]


def note(command):
    with open(os.path.join(FOLDER, "commands.txt"), "a", encoding="utf-8") as out:
        out.write(command + "\n")


def authenticator(server, session, envelope, mechanism, auth_data):
    note("AUTH " + mechanism)
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


def defects(message):
    found = []
    for part in message.walk():
        found += [type(d).__name__ for d in part.defects]
        for name, value in part.items():
            found += [name + ":" + type(d).__name__ for d in getattr(value, "defects", ())]
    return found


def describe(message, envelope, session):
    html = message.get_body(preferencelist=("html",))
    html_text = html.get_content() if html is not None else ""
    plain = message.get_body(preferencelist=("plain",))
    plain_text = plain.get_content() if plain is not None else ""
    related = []
    for part in message.walk():
        cid = part.get("Content-ID")
        if cid and part.get_content_maintype() == "image":
            bare = str(cid).strip("<>")
            related.append(part.get_content_type() + (" referenced" if "cid:" + bare in html_text else " unreferenced"))
    attached = [a for a in message.iter_attachments() if a.get_content_disposition() == "attachment"]
    attachments = [a.get_filename() + " " + a.get_content_type() for a in attached]
    texts = [a.get_filename() + "=" + a.get_content().replace("\r", "").replace("\n", "\\n") for a in attached
             if a.get_content_maintype() == "text"]
    sender = message["from"]
    return [
        "login: " + (session.login_data.decode() if session.login_data else ""),
        "envelope: " + envelope.mail_from + " -> " + ",".join(envelope.rcpt_tos),
        "subject: " + str(message["subject"]),
        "from name: " + (sender.addresses[0].display_name if sender else ""),
        "from address: " + (sender.addresses[0].addr_spec if sender else ""),
        "to: " + ",".join(a.addr_spec for a in message["to"].addresses) if message["to"] else "to: ",
        "cc: " + ",".join(a.addr_spec for a in message["cc"].addresses) if message["cc"] else "cc: ",
        "bcc field: " + str("bcc" in message),
        "x-priority: " + str(message["x-priority"]),
        "disposition-notification-to: " + str(message["disposition-notification-to"]),
        "pseudo fields: " + ",".join(k for k in message.keys() if k.lower().startswith("tvx-")),
        "attachments: " + ";".join(attachments),
        "attachment texts: " + ";".join(texts),
        "related: " + ";".join(related),
        "message-id: " + str(message["message-id"]),
        "parts: " + ",".join(part.get_content_type() for part in message.walk()),
        "body: " + (html_text or plain_text).replace("\r", "").replace("\n", "\\n"),
        "defects: " + ",".join(defects(message)),
        "plain: " + plain_text.replace("\r", "").replace("\n", "\\n"),
    ]


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        note("MAIL")
        with open(os.path.join(FOLDER, "mail-options.txt"), "a", encoding="utf-8") as out:
            out.write(" ".join(mail_options) + "\n")
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = BytesParser(policy=policy.default).parsebytes(envelope.content)
        self.count += 1
        with open(os.path.join(self.folder, "message-%d.txt" % self.count), "w", encoding="utf-8") as out:
            out.write("\n".join(describe(message, envelope, session)) + "\n")
        return "250 OK queued"

    async def auth_XOAUTH2(self, server, args):
        note("AUTH XOAUTH2")
        if len(args) != 2:
            return AuthResult(success=False, handled=False)
        given = base64.b64decode(args[1])
        ok = given == b"user=" + USER + b"\x01auth=Bearer " + TOKEN + b"\x01\x01"
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(USER, b""))


async def main():
    folder = FOLDER
    context, implicit = None, False
    if len(sys.argv) > 4:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers("ALL:@SECLEVEL=0")   # the RSA and DHE suites a TLS 1.2 client may offer
        implicit = sys.argv[4] == "implicit"
    handler = Handler(folder)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, authenticator=authenticator, auth_required=True, auth_require_tls=False,
                     tls_context=None if implicit else context,
                     require_starttls=context is not None and not implicit, hostname="aiosmtpd.test"),
        "127.0.0.1", 0, ssl=context if implicit else None)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
