"""SMTP peer of the e-mail tests on aiosmtpd, on 127.0.0.1 only.

Usage: smtp_peer.py MODE AUTH CERT KEY
  MODE: "plain" (no TLS), "starttls" (STARTTLS offered) or "implicit" (TLS from the first byte).
  AUTH: "none" (no log-on offered) or "user:password" (a log-on offered after TLS, required);
  "user:password:hint" refuses every log-on with a reply naming a web-mail sign-in page.
Prints "PORTS <port>", then "AUTH <login> <ok|bad>" per log-on and "MESSAGE <from> <to>
<base64 of the data>" per message received, each before its answer. Echoes each line of its
standard input; ends when that closes.
"""
import asyncio
import base64
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

lock = threading.Lock()
warnings.filterwarnings("ignore")


def report(line):
    with lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler:
    async def handle_DATA(self, server, session, envelope):
        report("MESSAGE %s %s %s" % (envelope.mail_from, ",".join(envelope.rcpt_tos),
                                     base64.b64encode(envelope.original_content).decode()))
        return "250 OK"


def main():
    mode, auth, cert, key = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    kwargs = {}
    if auth != "none":
        user, password, *hint = auth.split(":", 2)

        def authenticator(server, session, envelope, mechanism, data):
            ok = isinstance(data, LoginPassword) and data.login.decode() == user and \
                data.password.decode() == password
            report("AUTH %s %s" % (data.login.decode() if isinstance(data, LoginPassword) else "?",
                                   "ok" if ok else "bad"))
            if hint:
                return AuthResult(success=False, handled=False, message=(
                    "534 5.7.14 Please log in via https://Accounts.Google.com/ContinueSignIn?x=1"))
            return AuthResult(success=ok, handled=False)

        kwargs.update(authenticator=authenticator, auth_required=True,
                      auth_require_tls=(mode == "starttls"))
    if mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(Handler(), hostname="mail.test", **kwargs)

    server = loop.run_until_complete(loop.create_server(
        factory, "127.0.0.1", 0, ssl=context if mode == "implicit" else None))
    report("PORTS %d" % server.sockets[0].getsockname()[1])

    def echo_until_closed():
        for line in sys.stdin:
            report(line.rstrip("\n"))
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=echo_until_closed, daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
