"""Writes the benchmark corpus: N messages of five kinds that real mail is made of
(plain text, alternatives with inline images, base64 PDFs, 40 Received fields, UTF-8
names), one file each, into the folder given. Deterministic: the same N gives the same
files."""
import os
import random
import sys
from email import policy
from email.generator import BytesGenerator
from email.message import EmailMessage

NAMES = ["José Núñez", "Łukasz Żółw", "Γιώργος Παπαδόπουλος", "山田 太郎", "Zoë Müller", "Ana Pérez"]


def message(i, rng):
    m = EmailMessage(policy=policy.SMTP)
    for hop in range(40 if i % 2 else 3):
        m["Received"] = ("from mx%d.example.net (mx%d.example.net [192.0.2.%d]) by relay.example.org "
                         "with ESMTPS id %08x for <dest@example.org>; Mon, 6 Jan 2020 10:20:%02d +0100"
                         % (hop, hop, hop % 250, rng.getrandbits(32), hop % 60))
    m["From"] = "%s <sender%d@example.es>" % (NAMES[i % len(NAMES)], i)
    m["To"] = ", ".join("%s <r%d@example.com>" % (NAMES[(i + k) % len(NAMES)], k) for k in range(3))
    m["Subject"] = "Informe %d: reunión del año próximo — %s" % (i, NAMES[(i + 2) % len(NAMES)])
    m["Message-ID"] = "<%d.%08x@example.es>" % (i, rng.getrandbits(32))
    text = ("Hola %s,\n\nadjunto la información que pediste sobre el presupuesto.\n" % NAMES[i % len(NAMES)]) * 8
    kind = i % 4
    if kind == 0:
        m.set_content(text)
    elif kind == 1:
        if i % 8 == 1:
            latin = text.replace(NAMES[i % len(NAMES)], "Ana Pérez")
            m.set_content(latin, charset="iso-8859-1", cte="quoted-printable")
        else:
            m.set_content(text)
        m.add_alternative("<html><body><p>%s</p><img src=\"cid:img%d\"></body></html>\n" % (text, i), subtype="html")
        m.get_payload()[1].add_related(rng.randbytes(6000), maintype="image", subtype="png", cid="<img%d>" % i,
                                      filename="imagen.png")
    elif kind == 2:
        m.set_content(text)
        m.add_attachment(b"%PDF-1.4\n" + rng.randbytes(30000), maintype="application", subtype="pdf",
                         filename="factura %d año.pdf" % i)
    else:
        m.set_content(text, cte="quoted-printable")
        m.add_attachment(text.encode("utf-8"), maintype="text", subtype="plain", filename="notas.txt")
    return m


def main(folder, count):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(29)
    for i in range(count):
        with open(os.path.join(folder, "%05d.eml" % i), "wb") as f:
            BytesGenerator(f, policy=policy.SMTP).flatten(message(i, rng))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
