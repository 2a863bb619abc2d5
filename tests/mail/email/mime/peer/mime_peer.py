"""Python's email package as the judge of the MIME code's headers and trees.

Every answer is one line per item: fields separated by TAB, texts as UTF-8 hex, so the
C++ side reads them without any quoting rules.

  read-headers FILE...   each file one message; per file: text, addresses, params,
                         defect count, compat32 decoding of the field's raw value
  write-headers DIR      writes messages built here with policy.SMTP, and their values
  corpus DIR N           writes N messages and, per message, the tree Python sees
  gmime-names FILE...    GMime's reading of each file's single part: its file name and
                         its Content-Type name parameter
"""
import email
import email.header
import os
import re
import sys
from email import policy
from email.generator import BytesGenerator
from email.message import EmailMessage


def hx(text):
    return text.encode("utf-8", "surrogateescape").hex()


def read_headers(paths):
    for path in paths:
        with open(path, "rb") as f:
            raw = f.read()
        msg = email.message_from_bytes(raw, policy=policy.default)
        name = next(iter(msg.keys()))
        header = msg[name]
        defects = len(msg.defects) + len(getattr(header, "defects", ()))
        addresses = ""
        if hasattr(header, "addresses"):
            addresses = "|".join(a.display_name + "<" + a.addr_spec + ">" for a in header.addresses)
        params = ""
        if hasattr(header, "params"):
            main = getattr(header, "content_type", None) or getattr(header, "content_disposition", "")
            params = main + "".join(";%s=%s" % (k, v) for k, v in sorted(header.params.items()))
        legacy = email.message_from_bytes(raw, policy=policy.compat32)
        raw_value = re.sub(r"\r?\n([ \t])", r"\1", legacy[name])   # compat32 leaves the folds in
        try:
            compat = str(email.header.make_header(email.header.decode_header(raw_value)))
        except (UnicodeError, LookupError) as e:
            compat = "compat32 failed: %s" % e
        print("\t".join([hx(str(header)), hx(addresses), hx(params), str(defects), hx(compat)]))


def write_headers(folder):
    cases = []
    m = EmailMessage(policy=policy.SMTP)
    subject = "Presupuesto de la reunión del año próximo con el equipo de diseño gráfico " * 3
    m["Subject"] = subject.strip()
    m["To"] = "José Ñúñez <jose@example.es>, \"Doe, John\" <john@example.com>, Łukasz Żółw <l@example.pl>"
    m["From"] = "山田太郎 <yamada@example.jp>"
    m.set_content("cuerpo\n")
    m.add_attachment(b"%PDF-1.4 x", maintype="application", subtype="pdf",
                     filename="Informe trimestral de ventas con números definitivos añadidos — versión final.pdf")
    m.add_attachment(b"plain", maintype="application", subtype="octet-stream",
                     filename="a plain but rather long file name that has to be continued somewhere.bin")
    path = os.path.join(folder, "python.eml")
    with open(path, "wb") as f:
        BytesGenerator(f, policy=policy.SMTP).flatten(m)
    parsed = email.message_from_bytes(open(path, "rb").read(), policy=policy.default)
    print("subject\t" + hx(str(parsed["Subject"])))
    for key in ("To", "From"):
        print(key.lower() + "\t" + hx("|".join(a.display_name + "<" + a.addr_spec + ">" for a in parsed[key].addresses)))
    for part in parsed.iter_attachments():
        print("filename\t" + hx(part.get_filename()))


def message_number(i):
    m = EmailMessage(policy=policy.SMTP)
    m["Subject"] = "Mensaje %d: niño, acción, ñandú" % i
    m["From"] = "Señora Pérez <perez@example.es>"
    m["To"] = "Zoë <zoe@example.nl>"
    kind = i % 5
    text = "Hola %d,\nel informe está listo.\nUn saludo.\n" % i
    if kind == 0:
        m.set_content(text)
    elif kind == 1:
        m.set_content(text, charset="iso-8859-1", cte="quoted-printable")
        m.add_alternative("<p>Hola %d, <b>está</b> listo.</p>\n" % i, subtype="html")
    elif kind == 2:
        m.set_content(text)
        m.add_alternative("<p>Imagen: <img src=\"cid:logo%d\"></p>\n" % i, subtype="html")
        html = m.get_payload()[1]
        html.add_related(bytes(range(256)) * 3, maintype="image", subtype="png", cid="<logo%d>" % i,
                         filename="logo.png")
    elif kind == 3:
        m.set_content("Adjunto el documento.\n" + "línea larga " * 30 + "\n", cte="base64")
        m.add_attachment(b"%PDF-1.4\n" + bytes(range(256)) * 8, maintype="application", subtype="pdf",
                         filename="factura nº %d.pdf" % i)
    else:
        m.set_content("Ζαλημέρα %d\n" % i, charset="utf-8", cte="8bit")
        m.add_attachment("datos;uno\ndos;tres\n", subtype="csv", filename="datos.csv")
    return m


def describe(m):
    for part in m.walk():
        ctype = part.get_content_type()
        filename = part.get_filename() or ""
        charset = part.get_content_charset() or ""
        if part.is_multipart():
            body = b""
        elif part.get_content_maintype() == "text":
            body = part.get_content().encode("utf-8")
        else:
            body = part.get_payload(decode=True)
        print("\t".join([hx(ctype), hx(filename), hx(charset), body.hex()]))


def corpus(folder, count):
    for i in range(count):
        path = os.path.join(folder, "%04d.eml" % i)
        with open(path, "wb") as f:
            BytesGenerator(f, policy=policy.SMTP).flatten(message_number(i))
        print("message\t" + hx(path))
        describe(email.message_from_bytes(open(path, "rb").read(), policy=policy.default))


def gmime_names(paths):
    import gi
    gi.require_version("GMime", "3.0")
    from gi.repository import GMime
    GMime.init()
    for path in paths:
        with open(path, "rb") as f:
            stream = GMime.StreamMem.new_with_buffer(f.read())
        part = GMime.Parser.new_with_stream(stream).construct_part(None)
        print("\t".join([hx(part.get_filename() or ""), hx(part.get_content_type_parameter("name") or "")]))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "gmime-names":
        gmime_names(sys.argv[2:])
    elif command == "read-headers":
        read_headers(sys.argv[2:])
    elif command == "write-headers":
        write_headers(sys.argv[2])
    elif command == "corpus":
        corpus(sys.argv[2], int(sys.argv[3]))
