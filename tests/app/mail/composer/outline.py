# What a mail reader makes of a document, one line per item, read by Python's html.parser:
# "text <tags> : words" for each run of text with the tags around it, "table <cells per row>"
# for each table, "img <src>" for each picture, "attr <tag> <name>=<value>" for the
# attributes of tables, paragraphs and divisions.
import sys
from html.parser import HTMLParser

VOID = {"br", "img", "hr", "meta", "input", "link"}


class Outline(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.tables, self.lines = [], [], []

    def handle_starttag(self, tag, attrs):
        if tag == "img":
            self.lines.append("img " + dict(attrs).get("src", ""))
        if tag in ("table", "p", "div", "font", "span"):
            for name, value in attrs:
                self.lines.append("attr %s %s=%s" % (tag, name, value))
        if tag == "table":
            self.tables.append([])
        elif tag == "tr" and self.tables:
            self.tables[-1].append(0)
        elif tag == "td" and self.tables and self.tables[-1]:
            self.tables[-1][-1] += 1
        if tag not in VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag == "table" and self.tables:
            self.lines.append("table " + ",".join(map(str, self.tables.pop())))
        if tag in self.stack:
            while self.stack.pop() != tag:
                pass

    def handle_data(self, data):
        if data.strip():
            tags = [t for t in self.stack if t not in ("html", "body", "head")]
            self.lines.append("text %s : %s" % (" ".join(tags), data.strip()))


outline = Outline()
outline.feed(sys.stdin.buffer.read().decode("utf-8"))
outline.close()
sys.stdout.buffer.write(("\n".join(outline.lines) + "\n").encode("utf-8"))
