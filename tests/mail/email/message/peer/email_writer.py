# Writes messages of the shapes mail clients send with Python's email package
# (policy.SMTP) into the folder given, and prints what each holds, one TAB-separated
# row per fact, texts and bytes in hex: what our loader must find in them.
import os
import sys
from email import policy
from email.message import EmailMessage

folder = sys.argv[1]
hx = lambda s: (s.encode('utf-8') if isinstance(s, str) else s).hex()
PDF = b'%PDF-1.4\n' + bytes(range(256)) + b'\n%%EOF\n'
PNG = b'\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR' + bytes(64)
PLAIN = 'Buenos días,\nadjunto el presupuesto de señalización.\n€ 1.200,00\n'
HTML = '<p>Buenos días, <b>presupuesto</b> de señalización: € 1.200,00</p>\n'


def base(subject):
    m = EmailMessage(policy=policy.SMTP)
    m['From'] = 'Ana Ruiz <ana@ruiz.es>'
    m['To'] = 'José Pérez <jose@perez.es>, ventas@example.com'
    m['Subject'] = subject
    return m


def plain():
    m = base('Presupuesto de señalización')
    m.set_content(PLAIN)
    return m, [('plain', PLAIN)]


def alternative():
    m = base('見積書の送付について')
    m.set_content(PLAIN)
    m.add_alternative(HTML, subtype='html')
    return m, [('plain', PLAIN), ('html', HTML)]


def with_file():
    m = base('Zażółć gęślą jaźń')
    m.set_content(PLAIN)
    m.add_attachment(PDF, maintype='application', subtype='pdf', filename='presupuesto año.pdf')
    return m, [('plain', PLAIN), ('file', 'presupuesto año.pdf', PDF)]


def related_with_file():
    m = base('Προσφορά για το έργο')
    m.set_content(PLAIN)
    m.add_alternative('<p><img src="cid:logo@x"></p>' + HTML, subtype='html')
    m.get_payload()[1].add_related(PNG, 'image', 'png', cid='<logo@x>', filename='logo.png')
    m.add_attachment(PDF, maintype='application', subtype='pdf', filename='oferta.pdf')
    return m, [('plain', PLAIN), ('html', '<p><img src="cid:logo@x"></p>' + HTML), ('file', 'logo.png', PNG),
               ('file', 'oferta.pdf', PDF)]


def forwarded():
    inner, _ = plain()
    m = base('Fwd: Presupuesto')
    m.set_content('Te reenvío el mensaje.\n')
    m.add_attachment(inner)
    return m, [('plain', 'Te reenvío el mensaje.\n'), ('message', 'Presupuesto de señalización')]


for n, make in enumerate([plain, alternative, with_file, related_with_file, forwarded]):
    m, facts = make()
    path = os.path.join(folder, '%d.eml' % n)
    with open(path, 'wb') as f:
        f.write(m.as_bytes())
    print('case', n, make.__name__, path, sep='\t')
    print('subject', hx(str(m['Subject'])), sep='\t')
    print('to', 'jose@perez.es', 'ventas@example.com', sep='\t')
    for fact in facts:
        print(fact[0], *[hx(v) for v in fact[1:]], sep='\t')
