# aiosmtpd as the real SMTP server of the SMTP session tests. It listens on 127.0.0.1
# at a port the kernel picks and prints "PORT n"; AUTH LOGIN and PLAIN are aiosmtpd's
# own, CRAM-MD5 and XOAUTH2 are handler methods; mail is taken only after a login.
# Each message is read with Python's email parser and what it shows is written to
# <folder>/message-<n>.txt. Arguments: folder [certificate key [implicit]]: with a
# certificate the server speaks TLS from the first byte ("implicit"), or else offers
# STARTTLS and refuses every other command until TLS is on.
import asyncio
import base64
import email
import hmac
import os
import ssl
import sys
from email import policy

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

USER, PASSWORD, TOKEN = b"ann", b"Secr3t!pw", b"tok-123"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=policy.default)
        self.count += 1
        lines = [
            "login: " + session.login_data.decode(),
            "from: " + envelope.mail_from,
            "to: " + ",".join(envelope.rcpt_tos),
            "subject: " + str(message["subject"]),
            "body: " + repr(message.get_body().get_content()),
        ]
        path = os.path.join(self.folder, "message-%d.txt" % self.count)
        with open(path, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        return "250 OK queued"

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<12345.67890@aiosmtpd.test>"
        response = await server.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False, handled=False)
        user, _, digest = response.partition(b" ")
        expected = hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        ok = user == USER and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user, b""))

    async def auth_XOAUTH2(self, server, args):
        if len(args) != 2:
            return AuthResult(success=False, handled=False)
        given = base64.b64decode(args[1])
        ok = given == b"user=" + USER + b"\x01auth=Bearer " + TOKEN + b"\x01\x01"
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(USER, b""))


async def main():
    folder = sys.argv[1]
    context, implicit = None, len(sys.argv) > 4 and sys.argv[4] == "implicit"
    if len(sys.argv) > 3:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.set_ciphers("ALL:@SECLEVEL=0")   # the RSA and DHE suites a TLS 1.2 client may offer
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
