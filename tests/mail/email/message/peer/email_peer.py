# Reads one rendered message with Python's email package (policy.default) and prints
# what a mail client would see, one TAB-separated row per fact, texts in hex.
import sys
from email import policy
from email.parser import BytesParser

msg = BytesParser(policy=policy.default).parse(open(sys.argv[1], 'rb'))
hx = lambda s: (s.encode('utf-8') if isinstance(s, str) else s).hex()


def walk(part, depth):
    charset = part.get_content_charset() or '-'
    print('part', depth, part.get_content_type(), charset, sep='\t')
    cid = part.get('Content-ID')
    if cid:
        print('cid', str(cid).strip('<>'), sep='\t')
    for defect in part.defects:
        print('defect', type(defect).__name__, sep='\t')
    if part.is_multipart():
        for sub in part.iter_parts():
            walk(sub, depth + 1)


walk(msg, 0)
print('subject', hx(str(msg['Subject'] or '')), sep='\t')
for name in ('To', 'Cc', 'Bcc'):
    if msg[name] is not None:
        print(name.lower(), *[a.addr_spec for a in msg[name].addresses], sep='\t')
        print(name.lower() + 'name', *[hx(a.display_name) for a in msg[name].addresses], sep='\t')
        for group in msg[name].groups:
            print(name.lower() + 'group', hx(group.display_name or ''),
                  *[hx(a.display_name) + ':' + a.addr_spec for a in group.addresses], sep='\t')
for name in msg.keys():
    print('field', name, sep='\t')
    if name.lower().startswith('tvx-'):
        print('tvx', name, sep='\t')
body = msg.get_body(('html', 'plain'))
if body is not None:
    print('body', body.get_content_type(), hx(body.get_content()), sep='\t')
    print('payload', hx(body.get_payload(decode=True)), sep='\t')   # the bytes as they travel
for att in msg.iter_attachments():
    print('attachment', hx(att.get_filename() or ''), att.get_content_type(), hx(att.get_content()), sep='\t')
    print('attachment-name', hx(att['content-type'].params.get('name', '')), sep='\t')
